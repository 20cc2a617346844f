/*
 * Answers a screen driver's questions about the page and acts on its taps, reading only the parsed
 * document and inline style attributes. One walk, in document order, skips hidden subtrees and
 * descends into a frame's body in the frame's place. The visible text, the background fill, the
 * named elements and hit testing all run over that walk. Named taps resolve the name again when
 * tapped, and point taps test boxes placed absolutely in pixels. Each tap is followed by
 * afterEvaluation.
 */
#include "platform/web/UIWebView.h"

#include "platform/graphics/CGContext.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UIGraphics.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace {

// Drops leading and trailing whitespace and folds each inner run into one space: "  a \n b  "
// gives "a b". A blank run only marks a pending space once something is kept, so nothing leads or
// trails.
std::string trim(std::string_view text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// The declarations of an element's style attribute, later ones winning.
std::optional<std::string> styleValue(const WebNode* node, std::string_view property) {
    const std::string* style = node->attribute("style");
    if (!style) return std::nullopt;
    std::optional<std::string> found;
    std::stringstream declarations(*style);
    std::string declaration;
    // Keys are lowercased but values are kept as written, so the property asked for must be
    // lowercase. "display:block; DISPLAY: none" gives "none".
    while (std::getline(declarations, declaration, ';')) {
        auto colon = declaration.find(':');
        if (colon == std::string::npos) continue;
        std::string key = trim(declaration.substr(0, colon));
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (key == property) found = trim(declaration.substr(colon + 1));
    }
    return found;
}

bool isHiddenElement(const WebNode* node) {
    if (node->kind != WebNode::Kind::Element) return false;
    if (node->name == "script" || node->name == "style" || node->name == "head" || node->name == "template" ||
        node->name == "noscript" || node->attribute("hidden"))
        return true;
    auto display = styleValue(node, "display");
    return display && *display == "none";
}

// The element's nodes that show, in document order; hidden subtrees are left out whole. A
// friendly frame shows what its document's body holds in the IFRAME's place.
template <class Visit>
void walkVisible(const WebDocument& document, const WebNode* from, Visit visit) {
    // Children are pushed in reverse so the first child is popped first, which gives document
    // order.
    std::vector<const WebNode*> stack(from->children.rbegin(), from->children.rend());
    while (!stack.empty()) {
        const WebNode* node = stack.back();
        stack.pop_back();
        if (isHiddenElement(node)) continue;
        visit(node);
        const WebNode* frame = node->kind == WebNode::Kind::Element && node->name == "iframe" ? document.frameDocumentOf(node) : nullptr;
        // A frame document without a body shows nothing, and the IFRAME's own children are walked
        // only when it has no frame document.
        const WebNode* holder = frame ? document.part(frame, "body") : node;
        if (holder) stack.insert(stack.end(), holder->children.rbegin(), holder->children.rend());
    }
}

std::optional<double> pixels(const WebNode* node, std::string_view property) {
    auto value = styleValue(node, property);
    // Only a number directly followed by "px" counts. "12.5px" gives 12.5, while "12 px" and "2em"
    // give nothing, because strtod must stop exactly at the "p".
    if (!value || value->size() < 3 || value->compare(value->size() - 2, 2, "px") != 0) return std::nullopt;
    char* end = nullptr;
    double number = std::strtod(value->c_str(), &end);
    if (end != value->c_str() + value->size() - 2) return std::nullopt;
    return number;
}

UIColorPtr parseColor(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    text = trim(text);
    // Shorthand such as "red url(a.png) no-repeat" keeps only its first word, "red". Values
    // starting with rgb keep their spaces so their arguments survive.
    if (auto space = text.find(' '); space != std::string::npos && text.rfind("rgb", 0) != 0) text = text.substr(0, space);
    static const std::pair<const char*, const char*> kNamed[] = {
        {"white", "#ffffff"}, {"black", "#000000"}, {"red", "#ff0000"}, {"green", "#008000"}, {"blue", "#0000ff"},
        {"yellow", "#ffff00"}, {"gray", "#808080"}, {"grey", "#808080"}, {"orange", "#ffa500"}, {"purple", "#800080"},
        {"silver", "#c0c0c0"}, {"lime", "#00ff00"}, {"navy", "#000080"}, {"teal", "#008080"}, {"maroon", "#800000"}};
    for (auto& [name, hex] : kNamed)
        if (text == name) text = hex;
    double r = 0, g = 0, b = 0, a = 1;
    if (text.size() == 7 && text[0] == '#') {
        unsigned long value = std::strtoul(text.c_str() + 1, nullptr, 16);
        r = static_cast<double>((value >> 16) & 0xff), g = static_cast<double>((value >> 8) & 0xff), b = static_cast<double>(value & 0xff);
    } else if (text.size() == 4 && text[0] == '#') {
        unsigned long value = std::strtoul(text.c_str() + 1, nullptr, 16);
        // Each short-form digit is doubled by multiplying by 17: "#f80" gives 255, 136, 0.
        r = static_cast<double>(((value >> 8) & 0xf) * 17), g = static_cast<double>(((value >> 4) & 0xf) * 17),
        b = static_cast<double>((value & 0xf) * 17);
    } else if (text.rfind("rgb", 0) == 0 && text.find('(') != std::string::npos) {
        std::string inside = text.substr(text.find('(') + 1);
        // "rgba(10, 20, 30, 0.5)" becomes "10  20  30  0.5 ", which reads as r, g, b and then
        // alpha. Without a fourth number, alpha stays 1.
        for (auto& c : inside)
            if (c == ',' || c == ')') c = ' ';
        std::stringstream numbers(inside);
        numbers >> r >> g >> b;
        if (!(numbers >> a)) a = 1;
    } else {
        return nullptr;
    }
    return UIColor::colorWithRed(r / 255, g / 255, b / 255, a);
}

} // namespace

UIColorPtr UIWebView::pageBackgroundColor() const {
    const WebNode* body = page().document().body();
    if (!body) return nullptr;
    // The first property present decides. An unparseable background-color gives no colour and does
    // not fall through to background or bgcolor.
    if (auto value = styleValue(body, "background-color")) return parseColor(*value);
    if (auto value = styleValue(body, "background")) return parseColor(*value);
    if (const std::string* value = body->attribute("bgcolor")) return parseColor(*value);
    return nullptr;
}

void UIWebView::drawRect(const CGRect& rect) {
    auto color = pageBackgroundColor();
    auto context = UIGraphicsGetCurrentContext();
    // No parsed colour or no context leaves the rect undrawn.
    if (!color || !context) return;
    context->setFillColor(color->red(), color->green(), color->blue(), color->alpha());
    context->fillRect(rect);
}

std::string UIWebView::visibleText() const {
    std::string text;
    const WebNode* body = page().document().body();
    if (!body) return text;
    walkVisible(page().document(), body, [&](const WebNode* node) {
        if (node->kind != WebNode::Kind::Text) return;
        std::string piece = trim(node->data);
        if (piece.empty()) return;
        if (!text.empty()) text += ' ';
        text += piece;
    });
    return text;
}

namespace {

// What the driver can name on the page: elements by id or alt, links and buttons by their text.
struct Named {
    // The element's id, alt text, image file name, or link or button text. One element may appear
    // several times under different names.
    std::string name;
    const WebNode* node;
    // Set for anchors and buttons; they are listed in brackets.
    bool link;
    bool image;
};

std::string fileNameOf(const std::string* source) {
    if (!source) return {};
    std::string path = source->substr(0, source->find_first_of("?#"));
    if (path.rfind("data:", 0) == 0) return {};
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The link around the page's first image, which a banner's creative is: a tap that hits nothing
// placed lands there.
const WebNode* bannerLink(const WebDocument& document, const WebNode* body) {
    const WebNode* found = nullptr;
    walkVisible(document, body, [&](const WebNode* node) {
        if (found || node->kind != WebNode::Kind::Element || node->name != "img") return;
        // The climb crosses from a frame's document to its IFRAME through frameOwnerOf and stops
        // at the outer body. The image itself is returned, so the tap lands on it inside the
        // anchor.
        for (const WebNode* up = node->parent; up && up != body; up = up->parent ? up->parent : document.frameOwnerOf(up))
            if (up->kind == WebNode::Kind::Element && up->name == "a" && up->attribute("href")) {
                found = node;
                return;
            }
    });
    return found;
}

std::vector<Named> namedElements(const WebDocument& document) {
    std::vector<Named> out;
    const WebNode* body = document.body();
    if (!body) return out;
    walkVisible(document, body, [&](const WebNode* node) {
        if (node->kind != WebNode::Kind::Element) return;
        bool image = node->name == "img";
        if (const std::string* id = node->attribute("id"); id && !id->empty()) out.push_back({*id, node, false, image});
        // The file-name fallback needs the id attribute to be absent: an image with an empty id
        // gets no name from its file.
        if (const std::string* alt = node->attribute("alt"); alt && !alt->empty()) out.push_back({*alt, node, false, image});
        else if (image && !node->attribute("id")) {
            // An image named by nothing else is named by its file, as a banner's often is.
            // Named as a console line is cut: a page's URL may be megabytes long.
            if (std::string file = fileNameOf(node->attribute("src")); !file.empty())
                out.push_back({UIWebView::cutConsoleLine(file), node, false, true});
        }
        // Only button elements and inputs of type button or submit count as buttons.
        bool button = node->name == "button" || (node->name == "input" && node->attribute("type") &&
                                                 (*node->attribute("type") == "button" || *node->attribute("type") == "submit"));
        if (node->name == "a" || button) {
            std::string text = trim(document.textContent(node));
            // An input has no text content, so its value attribute names it.
            if (text.empty() && node->attribute("value")) text = *node->attribute("value");
            if (!text.empty()) out.push_back({text, node, true, false});
        }
    });
    return out;
}

} // namespace

bool UIWebView::clickNamed(const std::string& text, UIScreenReply& reply) {
    // The first match wins. Order is document order, and within one element the id comes before
    // alt, then the file name, then the text.
    for (const auto& named : namedElements(page().document())) {
        if (named.name != text) continue;
        page().tap(named.node, evaluationLimit());
        afterEvaluation();
        return true;
    }
    return reply.refuse("nothing named " + UIScreenDescription::quoted(text) + " on the page");
}

void UIWebView::clickAt(CGPoint point) {
    const WebDocument& document = page().document();
    const WebNode* body = document.body();
    if (!body) return;
    const WebNode* hit = nullptr;
    long hitLayer = 0;
    CGSize size = bounds().size;
    walkVisible(document, body, [&](const WebNode* node) {
        if (node->kind != WebNode::Kind::Element) return;
        auto position = styleValue(node, "position");
        auto width = pixels(node, "width"), height = pixels(node, "height");
        if (!position || *position != "absolute" || !width || !height) return;
        auto left = pixels(node, "left"), top = pixels(node, "top"), right = pixels(node, "right"), bottom = pixels(node, "bottom");
        // With only right set, the box is placed from the view's width: a 320-wide view, right
        // 10px and width 100px give x from 210 up to, but not including, 310.
        double x = left ? *left : right ? size.width - *right - *width : 0;
        double y = top ? *top : bottom ? size.height - *bottom - *height : 0;
        if (point.x < x || point.x >= x + *width || point.y < y || point.y >= y + *height) return;
        auto z = styleValue(node, "z-index");
        long layer = z ? std::strtol(z->c_str(), nullptr, 10) : 0;
        // On equal z-index the later element in document order wins, matching what paints on top.
        // The first hit is taken whatever its layer, even a negative one.
        if (!hit || layer >= hitLayer) hit = node, hitLayer = layer;
    });
    // A point that hits nothing placed falls to the first image inside a link, and then to the
    // body.
    if (!hit) hit = bannerLink(document, body);
    page().tap(hit ? hit : body, evaluationLimit());
    afterEvaluation();
}

void UIWebView::describeToScreen(UIScreenDescription& screen) {
    UIView::describeToScreen(screen);
    screen.addLine("web: " + pageURL());
    if (std::string text = visibleText(); !text.empty()) screen.addLine("  " + text);
    auto me = weakSelf<UIWebView>();
    for (const auto& named : namedElements(page().document())) {
        // Elements named only by id that are not images get no line, but they stay tappable.
        if (named.link) screen.addLine("  [" + named.name + "]");
        else if (named.image) screen.addLine("  (" + named.name + ")");
        // The closure keeps only the name and a weak reference. The element is found again at tap
        // time, so a changed page taps its current first match.
        screen.addTappable(named.name, [me, name = named.name](UIScreenReply& reply) {
            auto view = me.lock();
            return view ? view->clickNamed(name, reply) : reply.refuse("the page is gone");
        });
    }
}

UIView::TapOutcome UIWebView::tapWithEvent(const std::shared_ptr<UIEvent>& event, UIScreenReply&) {
    if (!event || event->allTouches().empty()) return TapOutcome::Passed;
    // Only the first touch is used, converted to this view's coordinates for hit testing.
    clickAt(event->allTouches()[0]->locationInView(self<UIView>()));
    return TapOutcome::Taken;
}
