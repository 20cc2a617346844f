/*
 * Keeps a table of "ads" subcommands and dispatches the driver's "ads" host command to them.
 * `runAds` splits the argument into words, finds the row named by the first word, checks the count
 * of remaining words and calls the row's `run`. The word parsers `spaceWord`, `int32` and `int64`
 * turn remaining words into typed values. `registerAll` fills the table once and also installs the
 * host record, so it has to run before the driver gets any "ads" command.
 */
#include "tests/e2e/adhost/AdHostCommands.h"

#include "tests/e2e/adhost/AdHost.h"

#include "platform/device/Driver.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <mutex>
#include <sstream>

namespace AdHostCommands {

namespace {

// A function-local static, so rows exist whenever a registrar runs; their order is registration
// order, which is also the order `adsHelp` lists them in.
std::vector<Subcommand>& table() {
    static std::vector<Subcommand> rows;
    return rows;
}

Words split(const std::string& text) {
    Words words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// Accepts a word only if all of it parses as a base-10 integer: "12" gives 12, while "12x", "",
// "+3" and values out of range give nullopt.
template <typename Number>
std::optional<Number> number(const std::string& word) {
    Number value{};
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

} // namespace

// "nil" gives no space at all and the two-character word `""` gives the empty name; any other
// non-empty name is noted with the host before it is returned.
std::optional<std::string> spaceWord(const std::string& word) {
    if (word == "nil") return std::nullopt;
    std::string space = word == "\"\"" ? std::string() : word;
    if (!space.empty()) AdHost::shared().noteSpace(space);
    return space;
}

std::optional<std::int32_t> int32(const std::string& word) { return number<std::int32_t>(word); }
std::optional<std::int64_t> int64(const std::string& word) { return number<std::int64_t>(word); }

void addAdsSubcommand(Subcommand subcommand) {
    auto& rows = table();
    // A second row with a name already present is dropped, so the first registration of a name
    // wins.
    if (std::any_of(rows.begin(), rows.end(), [&](const Subcommand& row) { return row.name == subcommand.name; })) return;
    rows.push_back(std::move(subcommand));
}

std::string adsHelp() {
    std::string out;
    for (auto& row : table()) out += "ads " + row.name + (row.usage.empty() ? "" : " " + row.usage) + ": " + row.summary + "\n";
    return out;
}

bool runAds(const std::string& argument, UIScreenReply& reply) {
    auto words = split(argument);
    if (words.empty()) return reply.refuse("ads what? The ads commands:\n" + adsHelp());
    auto& rows = table();
    auto row = std::find_if(rows.begin(), rows.end(), [&](const Subcommand& r) { return r.name == words[0]; });
    if (row == rows.end()) return reply.refuse("no ads command " + UIScreenDescription::quoted(words[0]) + "; the ads commands:\n" + adsHelp());
    Words rest(words.begin() + 1, words.end());
    // The bounds count only the words after the subcommand name: with minimum 1 and maximum 2,
    // "ads show top" passes and "ads show" is refused.
    if (rest.size() < row->minimumWords || rest.size() > row->maximumWords)
        return reply.refuse("usage: ads " + row->name + (row->usage.empty() ? "" : " " + row->usage));
    return row->run(rest, reply);
}

void registerBuiltInSubcommands();
void registerAdSpaceSubcommands();
void registerNetworkSubcommands();

// `call_once` keeps repeated calls from adding the "ads" host command and the host record twice.
void registerAll() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerBuiltInSubcommands();
        registerAdSpaceSubcommands();
        registerNetworkSubcommands();
        Driver::addHostCommand("ads", "SUBCOMMAND ...", "drive the ads facade (ads help lists its commands)",
                               [](Driver&, const std::string& argument, UIScreenReply& reply) { return runAds(argument, reply); });
        Driver::setHostRecord([] { return AdHost::shared().screenLines(); });
    });
}

} // namespace AdHostCommands
