/*
 * Checks how the VAST XML parser turns documents built with the vastdoc helpers into stored ad
 * managers, and checks the VuderuVASTUtil helpers for durations, version detection and the choice
 * of media file. The parser tests run through VASTParserTest: start parses a document under a guid
 * (g1 when none is given), and the delegate records "success" or "fail" with that guid. stored
 * gives the manager kept for the guid, or null, and onlyAd gives the ad of a parsed document. In
 * each failing case shown nothing is stored; the last tests check the bounds on length, nesting
 * and URL lists, and the refusal of declarations that expand.
 */
#include "sdk/ads/VuderuVASTUtil.h"
#include "sdk/ads/tests/VASTParserFixture.h"
#include "sdk/analytics/VuderuUtil.h"

namespace {

using VASTXMLParserUrls = std::vector<std::string>;
using vastdoc::cdata;
using vastdoc::element;

TEST_F(VASTParserTest, AVersionOneInLineAdRecordByRecord) {
    // Every value checked below comes from what vastdoc::inlineAd writes for id a1; the ad's
    // sequence and the linear's skip offset read 0 here.
    auto ad = onlyAd(vastdoc::document("1.0", {vastdoc::inlineAd("a1")}));
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(stored()->version(), 1);
    EXPECT_EQ(ad->adId(), "a1");
    EXPECT_EQ(ad->adSequence(), 0);
    const auto& adType = ad->adType();
    ASSERT_NE(adType, nullptr);
    EXPECT_EQ(adType->adFormatType(), VuderuVASTAdFormatInLine);
    EXPECT_EQ(adType->adTitle(), "A title");
    EXPECT_EQ(*adType->impressionUrls(), VASTXMLParserUrls{"http://t.example/imp?id=a1"});
    EXPECT_EQ(*adType->errorUrls(), VASTXMLParserUrls{"http://t.example/err?id=a1"});
    EXPECT_EQ(adType->vastAdTagURI(), "");
    ASSERT_NE(adType->adSystem(), nullptr);
    EXPECT_EQ(adType->adSystem()->value(), "Acme");
    EXPECT_EQ(adType->adSystem()->version(), "1.0");
    ASSERT_EQ(adType->creatives()->size(), 1u);
    const auto& creative = adType->creatives()->front();
    EXPECT_EQ(creative->cId(), "c1");
    EXPECT_EQ(creative->sequence(), 1);
    EXPECT_EQ(creative->depth(), 0);
    EXPECT_EQ(creative->creativeFormatType(), VuderuVASTCreativeFormatLinear);
    const auto& linear = creative->linear();
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(linear->duration(), 30);
    EXPECT_EQ(linear->skipOffset(), 0);
    std::map<std::string, VASTXMLParserUrls> tracking = {{"start", {"http://t.example/start?id=a1"}}, {"firstQuartile", {"http://t.example/q1?id=a1"}}};
    EXPECT_EQ(*linear->trackingEventDic(), tracking);
    // The click map keys the click-through URL as 1, as the getVideoClickUrl check at the end
    // confirms, and the other click URL as 2.
    std::map<std::int64_t, std::string> clicks = {{1, "http://click.example/a1"}, {2, "http://t.example/click?id=a1"}};
    EXPECT_EQ(linear->videoClickDic(), clicks);
    const auto& media = linear->mediaFile();
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->mId(), "m1");
    EXPECT_EQ(media->url(), "http://media.example/a1.mp4");
    EXPECT_EQ(media->type(), "video/mp4");
    EXPECT_EQ(media->deliveryType(), VuderuVASTDeliveryTypeProgressive);
    EXPECT_EQ(media->bitRate(), 400);
    EXPECT_EQ(media->width(), 640);
    EXPECT_EQ(media->height(), 360);
    EXPECT_TRUE(media->scalable());
    EXPECT_TRUE(media->maintainAspectRatio());
    EXPECT_EQ(stored()->getVideoClickUrl(VuderuVASTVideoClickThrough), "http://click.example/a1");
    EXPECT_EQ(stored()->getTrackingEventUrls(VuderuVASTTrackingEventFirstQuartile), VASTXMLParserUrls{"http://t.example/q1?id=a1"});
}

TEST_F(VASTParserTest, AVersionThreeAdWithSkipOffsetSequencesAndApiFramework) {
    vastdoc::Ad a = vastdoc::inlineAd("v3");
    // The sequence attributes of the Ad and the Creative are read as the numbers 2 and 3, and the
    // skip offset 00:00:05 is read as 5 seconds.
    a.attributes = "id=\"v3\" sequence=\"2\"";
    a.creativeAttributes = "id=\"c7\" sequence=\"3\"";
    a.linear.attributes = "skipoffset=\"00:00:05\"";
    // This media file has scalable="no" and no maintainAspectRatio attribute, so both read false,
    // unlike the version one test's media file.
    a.linear.mediaFiles = {{"id=\"vp\" apiFramework=\"VPAID\" type=\"video/mp4\" bitrate=\"250\" delivery=\"streaming\" scalable=\"no\"",
                            "http://media.example/vpaid.mp4"}};
    auto ad = onlyAd(vastdoc::document("3.0", {a}));
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(stored()->version(), 3);
    EXPECT_EQ(ad->adSequence(), 2);
    const auto& creative = ad->adType()->creatives()->front();
    EXPECT_EQ(creative->cId(), "c7");
    EXPECT_EQ(creative->sequence(), 3);
    EXPECT_EQ(creative->linear()->skipOffset(), 5);
    const auto& media = creative->linear()->mediaFile();
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->apiFramework(), "VPAID");
    EXPECT_EQ(media->deliveryType(), VuderuVASTDeliveryTypeStreaming);
    EXPECT_FALSE(media->scalable());
    EXPECT_FALSE(media->maintainAspectRatio());
}

TEST_F(VASTParserTest, TheVersionAttributeDecidesAndAFailedParseStoresNothing) {
    struct Row {
        const char* version;
        int taken;  // 0: the parse fails
    } rows[] = {{"3.0", 3}, {"2", 2}, {"1.1", 1}, {"4.0", 0}, {"", 0}, {"0", 0}, {"two", 0}};
    // By leading number, 3.0, 2 and 1.1 are taken as 3, 2 and 1, while 4.0, 0, the empty value and
    // two each fail.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        delegate_->outcomes.clear();
        // Each row parses under its own guid made from its version, so a row's stored check sees
        // only its own manager; the empty version gives the guid "v".
        std::string guid = std::string("v") + row.version;
        start(vastdoc::document(row.version, {vastdoc::inlineAd()}), guid);
        if (row.taken) {
            EXPECT_EQ(delegate_->outcomes, std::vector<std::string>{"success " + guid});
            ASSERT_NE(stored(guid), nullptr);
            EXPECT_EQ(stored(guid)->version(), row.taken);
        } else {
            EXPECT_EQ(delegate_->outcomes, std::vector<std::string>{"fail " + guid});
            EXPECT_EQ(stored(guid), nullptr);
        }
    }
    delegate_->outcomes.clear();
    // InLine is never closed, so the XML is malformed and the parse fails with nothing stored.
    start("<VAST version=\"2.0\"><Ad id=\"x\"><InLine></Ad></VAST>", "broken");
    EXPECT_EQ(delegate_->outcomes, std::vector<std::string>{"fail broken"});
    EXPECT_EQ(stored("broken"), nullptr);
    // Well formed without InLine or Wrapper: a manager without ads.
    delegate_->outcomes.clear();
    start("<VAST version=\"2.0\"></VAST>", "empty");
    EXPECT_EQ(delegate_->outcomes, std::vector<std::string>{"success empty"});
    ASSERT_NE(stored("empty"), nullptr);
    // A manager without ads has no media file URL to give.
    EXPECT_EQ(stored("empty")->getMediaFileUrl(), std::nullopt);
}

TEST_F(VASTParserTest, UrlsKeepEscapedAmpersandsAndComeThroughCDATA) {
    vastdoc::Ad a = vastdoc::inlineAd();
    // A URL written as plain text with &amp; comes out with &amp; unchanged, CDATA text comes out
    // as written, and the line breaks and spaces around a URL are trimmed.
    a.impressions = {"a?x=1&amp;y=2", cdata("http://t.example/imp?a=1&b=2"), "\n   http://t.example/lined\n  "};
    a.errors = {cdata("http://t.example/err")};
    // The duration is trimmed the same way before it is read, giving 15 seconds.
    a.linear.duration = "\n  00:00:15\n";
    // Inside CDATA the <1> and the raw & need no escaping and survive into the stored URLs.
    a.linear.tracking = {{"complete", cdata("http://t.example/done?x=<1>")}};
    a.linear.clicks = {{"ClickThrough", cdata("http://click.example/?q=1&r=2")}};
    a.linear.mediaFiles = {{"type=\"video/mp4\" bitrate=\"100\"", "\n  " + cdata("http://media.example/v.mp4") + "\n  "}};
    a.adSystem = element("AdSystem", "", cdata("CData System"));
    auto ad = onlyAd(vastdoc::document("2.0", {a}));
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(*ad->adType()->impressionUrls(), (VASTXMLParserUrls{"a?x=1&amp;y=2", "http://t.example/imp?a=1&b=2", "http://t.example/lined"}));
    EXPECT_EQ(*ad->adType()->errorUrls(), VASTXMLParserUrls{"http://t.example/err"});
    EXPECT_EQ(ad->adType()->adSystem()->value(), "CData System");
    const auto& linear = ad->adType()->creatives()->front()->linear();
    EXPECT_EQ(linear->duration(), 15);
    EXPECT_EQ(linear->trackingEventDic()->at("complete"), VASTXMLParserUrls{"http://t.example/done?x=<1>"});
    EXPECT_EQ(linear->videoClickDic().at(1), "http://click.example/?q=1&r=2");
    ASSERT_NE(linear->mediaFile(), nullptr);
    EXPECT_EQ(linear->mediaFile()->url(), "http://media.example/v.mp4");
}

TEST_F(VASTParserTest, TrackingAndMediaFilesOutsideTheirParentsAndTrackingWithoutEventAreIgnored) {
    vastdoc::Ad a = vastdoc::inlineAd();
    a.linear.tracking.push_back({"", "http://t.example/no-event"});
    // Stray elements in the Linear and in the InLine itself.
    std::string strays = element("Tracking", "event=\"start\"", "http://t.example/stray") +
                         element("MediaFile", "type=\"video/mp4\" bitrate=\"450\"", "http://media.example/stray.mp4");
    // Closing Duration early and opening it again puts the stray Tracking and MediaFile straight
    // inside Linear, outside their own parents; both Duration elements hold 00:00:30, so the
    // duration reads 30 either way.
    a.linear.duration = "00:00:30</Duration>" + strays + "<Duration>00:00:30";
    a.extra = strays;
    auto ad = onlyAd(vastdoc::document("2.0", {a}));
    ASSERT_NE(ad, nullptr);
    const auto& linear = ad->adType()->creatives()->front()->linear();
    std::map<std::string, VASTXMLParserUrls> tracking = {{"start", {"http://t.example/start?id=a1"}}, {"firstQuartile", {"http://t.example/q1?id=a1"}}};
    // Only the default start and firstQuartile URLs, media file and impression remain.
    EXPECT_EQ(*linear->trackingEventDic(), tracking);
    EXPECT_EQ(linear->mediaFile()->url(), "http://media.example/a1.mp4");
    EXPECT_EQ(linear->duration(), 30);
    EXPECT_EQ(*ad->adType()->impressionUrls(), VASTXMLParserUrls{"http://t.example/imp?id=a1"});
}

TEST_F(VASTParserTest, AWrapperIsNotFetchedWhenWrappersAreNotFollowed) {
    auto parser = VuderuVASTXMLParser::initWithAdGUIDWithDelegate("g1", delegate_);
    parser->setFollowsWrappers(false);
    // The wrapper points at loopback port 1; with wrappers not followed, the parse fails for g1
    // without making a wrapper task.
    parser->parse(vastdoc::document("2.0", {vastdoc::wrapperAd("r", "http://127.0.0.1:1/next.xml")}));
    EXPECT_EQ(delegate_->outcomes, std::vector<std::string>{"fail g1"});
    EXPECT_EQ(parser->wrapperTask(), nullptr);
    EXPECT_EQ(stored(), nullptr);
}

TEST(VuderuVASTUtilTests, DurationsAndVersions) {
    struct Duration {
        std::optional<std::string> text;
        int seconds;
    } durations[] = {{"00:00:15", 15}, {"00:01:30.250", 90}, {"0:00:15", 0}, {std::nullopt, 0},
                     {"", 0},          {"at 01:00:00 or 02:00:00", 3600}, {"99:59:59", 359999}};
    // A fraction is dropped, so 00:01:30.250 gives 90, and 0:00:15, with one hour digit, reads 0.
    // In a longer text the first match counts, giving 3600, and 99:59:59 gives 99*3600 + 59*60 +
    // 59 = 359999.
    for (const auto& d : durations) {
        SCOPED_TRACE(d.text.value_or("(nil)"));
        EXPECT_EQ(VuderuVASTUtil::determineIntDurationFromString(d.text), d.seconds);
    }
    struct Version {
        std::optional<std::string> text;
        int version;
    } versions[] = {
        {"<VAST version=\"2.0\">", 2},
        {"<?xml version=\"1.0\"?>\n<VAST version=\"3.0\"><Ad/></VAST>", 3},
        {"<VAST version=\"4.0\">", 0},
        {"<VAST version=\"\">", 0},
        // The group runs to the first `">`: its leading number still counts.
        {"<VAST version=\"2.0\" xmlns:x=\"y\">", 2},
        {"<VAST version=\"x\n<VAST version=\"1\">", 1},
        {"<VAST version=\"2.0\"", 0},
        {"<html>no ad</html>", 0},
        {std::nullopt, 0},
        {"<VAST version=\"" + std::string(100000, '2') + "\">", 0},
    };
    // The XML declaration's own version 1.0 is not taken. A VAST version of 4.0, an empty value, a
    // tag with no closing `"> and a value of 100000 digits each give 0.
    for (const auto& v : versions) {
        SCOPED_TRACE(v.text.value_or("(nil)").substr(0, 60));
        EXPECT_EQ(VuderuVASTUtil::detectVASTVersion(v.text), v.version);
    }
}

TEST(VuderuVASTUtilTests, TheMediaFileChosenIsTheRichestSmallMp4) {
    // Builds a media file with the given id, type and bit rate, leaving the URL unset when none is
    // given.
    auto file = [](const std::string& id, const std::string& type, int bitRate, std::optional<std::string> url) {
        VuderuVASTMediaFileBuilder builder;
        builder.withMediaFileId(id).withMediaFileType(type).withMediaFileBitRate(bitRate);
        if (url) builder.withMediaFileUrl(*url);
        return builder.build();
    };
    using List = std::vector<VuderuVASTMediaFilePtr>;
    // The rows show the choice. Among files counted as mp4, by their type or, with no type, by a
    // .mp4 path, the highest bit rate of at most 500 wins, and the first wins on a tie. The 501
    // file and the webm are passed over, and a file without a URL is not chosen.
    struct Row {
        const char* name;
        List files;
        const char* chosen;  // nullptr: none
    } rows[] = {
        {"the 500 one",
         {file("300", "video/mp4", 300, "http://m/a"), file("500", "video/mp4", 500, "http://m/b"), file("501", "video/mp4", 501, "http://m/c"),
          file("webm", "video/webm", 400, "http://m/d.webm")},
         "500"},
        {"the first on a tie", {file("first", "video/mp4", 500, "http://m/a"), file("second", "video/mp4", 500, "http://m/b")}, "first"},
        {"an mp4 path without the type", {file("typed", "video/mp4", 100, "http://m/a"), file("path", "", 200, "http://m/v.mp4?x=1")}, "path"},
        {"no URL", {file("nourl", "video/mp4", 100, std::nullopt)}, nullptr},
        {"none small enough", {file("big", "video/mp4", 900, "http://m/a")}, nullptr},
        {"empty", {}, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto chosen = VuderuVASTUtil::determineMediaFile(std::make_shared<List>(row.files));
        if (!row.chosen) {
            EXPECT_EQ(chosen, nullptr);
        } else {
            ASSERT_NE(chosen, nullptr);
            EXPECT_EQ(chosen->mId(), row.chosen);
        }
    }
    // A null list gives null, as an empty one does.
    EXPECT_EQ(VuderuVASTUtil::determineMediaFile(nullptr), nullptr);
}

} // namespace

// A document is bounded in nesting and length, and each of its lists of URLs in count: a deep or
// long one fails (stores nothing), and URLs past a list's bound are dropped with a log line.
TEST_F(VASTParserTest, DeepLongAndUrlHeavyDocumentsAreBounded) {
    // Level 2 lets the drop line into the log; the level is set back to 1 at the end.
    VuderuUtil::setLogLevel(2);
    std::string deep = "<VAST version=\"2.0\">";
    // A million unclosed Ad elements nested in the root fail by depth.
    for (int i = 0; i < 1000000; ++i) deep += "<Ad>";
    // A valid document followed by a comment of kMaxDocumentLength bytes is over the length bound
    // and fails.
    const std::string longer = vastdoc::document("2.0", {vastdoc::inlineAd()}) + "<!--" +
                               std::string(VuderuVASTXMLParser::kMaxDocumentLength, 'x') + "-->";
    for (const std::string* document : std::vector<const std::string*>{&deep, &longer}) {
        delegate_->outcomes.clear();
        start(*document);
        EXPECT_EQ(delegate_->outcomes, std::vector<std::string>{"fail g1"});
        EXPECT_EQ(stored(), nullptr);
    }

    vastdoc::Ad a = vastdoc::inlineAd();
    a.impressions.clear();
    a.linear.tracking.clear();
    // Each list gets 5000 entries, 5000 impressions and 5000 start trackings; each is cut to
    // kMaxUrlsPerList, keeping the first ones, as i0 shows.
    for (int i = 0; i < 5000; ++i) {
        a.impressions.push_back("http://t.example/i" + std::to_string(i));
        a.linear.tracking.push_back({"start", "http://t.example/s" + std::to_string(i)});
    }
    // The log is cleared so that only lines from this parse are counted.
    log_->clear();
    delegate_->outcomes.clear();
    auto ad = onlyAd(vastdoc::document("2.0", {a}));
    ASSERT_NE(ad, nullptr);
    ASSERT_EQ(ad->adType()->impressionUrls()->size(), VuderuVASTXMLParser::kMaxUrlsPerList);
    EXPECT_EQ(ad->adType()->impressionUrls()->front(), "http://t.example/i0");
    const auto& linear = ad->adType()->creatives()->front()->linear();
    EXPECT_EQ(linear->trackingEventDic()->at("start").size(), VuderuVASTXMLParser::kMaxUrlsPerList);
    std::size_t drops = 0;
    for (const auto& line : log_->lines()) drops += line.find("the rest are dropped") != std::string::npos ? 1 : 0;
    // Both lists overflow, yet a single drop line is counted.
    EXPECT_EQ(drops, 1u);
    VuderuUtil::setLogLevel(1);
}

// A document whose document type declares an entity is refused at that declaration: an entity of
// 50,000 bytes referenced 1,900 times in a document under the length bound is never expanded, and
// nothing is stored.
TEST_F(VASTParserTest, ADocumentDeclaringAnEntityIsRefused) {
    VuderuUtil::setLogLevel(2);
    vastdoc::Ad ad = vastdoc::inlineAd();
    ad.title.clear();
    // There are 1900 references to e; expanded, with e at 50,000 bytes, they would come to
    // 95,000,000 bytes.
    for (int i = 0; i < 1900; ++i) ad.title += "&e;";
    std::string document = vastdoc::document("2.0", {ad});
    const std::size_t root = document.find("<VAST");
    // The declaration goes before the root, inside the internal subset of a DOCTYPE.
    document.insert(root, "<!DOCTYPE VAST [<!ENTITY e \"" + std::string(50000, 'e') + "\">]>\n");
    // Pads with a comment to exactly 1042329 bytes: 7 is the length of <!-- and --> together, and
    // the next line checks that the total stays under kMaxDocumentLength.
    document += "<!--" + std::string(1042329 - document.size() - 7, ' ') + "-->";
    ASSERT_LT(document.size(), VuderuVASTXMLParser::kMaxDocumentLength);
    start(document);
    EXPECT_EQ(delegate_->outcomes, std::vector<std::string>{"fail g1"});
    EXPECT_EQ(stored(), nullptr);
    std::size_t refusals = 0;
    // The refusal is logged once, naming e.
    for (const auto& line : log_->lines()) refusals += line.find("declares the entity \"e\" in the internal subset") != std::string::npos ? 1 : 0;
    EXPECT_EQ(refusals, 1u);
    VuderuUtil::setLogLevel(1);
}

// A document type whose internal subset declares nothing that expands is read as any other; one
// that would give the document text it does not hold fails and stores nothing.
TEST_F(VASTParserTest, AnInternalSubsetIsRefusedOnlyForWhatExpands) {
    struct Row {
        const char* subset;
        bool parses;
    };
    // These subsets expand nothing and parse: an entity declaration or reference inside a comment
    // or processing instruction, and ELEMENT, NOTATION and ATTLIST declarations without a default.
    // A general, parameter or external entity, a parameter reference, or an attribute default each
    // fail.
    const Row rows[] = {
        {"", true},
        {"<!-- <!ENTITY e \"x\"> --><?vast %e;?>", true},
        {"<!ELEMENT VAST (Ad)*><!ATTLIST VAST version CDATA #REQUIRED><!NOTATION mp4 SYSTEM \"video/mp4\">", true},
        {"<!ENTITY e \"x\">", false},
        {"<!ENTITY % e \"<!ELEMENT VAST ANY>\">", false},
        {"<!ENTITY e SYSTEM \"http://127.0.0.1:1/e\">", false},
        {"%e;", false},
        // It would give each Ad a sequence the document never wrote.
        {"<!ATTLIST Ad sequence CDATA \"9\">", false},
    };
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.subset);
        std::string document = vastdoc::document("2.0", {vastdoc::inlineAd("s1")});
        document.insert(document.find("<VAST"), std::string("<!DOCTYPE VAST [") + row.subset + "]>\n");
        const std::string guid = "s" + std::to_string(++number);
        delegate_->outcomes.clear();
        start(document, guid);
        EXPECT_EQ(delegate_->outcomes, std::vector<std::string>{(row.parses ? "success " : "fail ") + guid});
        auto manager = stored(guid);
        if (!row.parses) {
            EXPECT_EQ(manager, nullptr);
            continue;
        }
        ASSERT_TRUE(manager && manager->vuderuVASTAds() && manager->vuderuVASTAds()->size() == 1);
        const auto& ad = manager->vuderuVASTAds()->front();
        EXPECT_EQ(ad->adId(), "s1");
        // Sequence 0 shows that no default from the subset reached the Ad.
        EXPECT_EQ(ad->adSequence(), 0);
    }
}
