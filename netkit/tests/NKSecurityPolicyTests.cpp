/*
 * Tests how NKSecurityPolicy evaluates server trust against chains issued by a
 * TestCertificateAuthority. The first fixture adds that authority's root as an extra system anchor
 * for each test and clears the anchors afterwards. trustFor builds a SecTrust from an identity's
 * chain with the SSL policy for a host, as a connection would hand it over. The cases cover the
 * default policy, allowing invalid certificates, host-name checks, certificate and public-key
 * pinning with and without whole-chain validation, an unknown pinning mode, change notices for the
 * pinned keys, and the policy left on the trust. The second fixture mounts a temporary folder at
 * the main bundle path to check that the default pinned certificates come from the bundle's .cer
 * files.
 */
#include "netkit/NKSecurityPolicy.h"
#include "platform/foundation/DeviceRoot.h"
#include "platform/foundation/NSBundle.h"
#include "platform/testsupport/DeviceTest.h"
#include "platform/testsupport/TestCertificates.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Wraps raw DER bytes in a shared NSData, the form that both SecCertificateCreateWithData and
// setPinnedCertificates take.
NSDataPtr dataOf(const std::vector<std::uint8_t>& der) { return std::make_shared<NSData>(der); }

class NKSecurityPolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each fixture instance owns its own ca_, so every test trusts a fresh root. TearDown
        // empties the list so that root does not stay trusted into the next test.
        SecTrustSetAdditionalSystemAnchorsForTesting({SecCertificateCreateWithData(dataOf(ca_.rootDER()))});
    }
    void TearDown() override { SecTrustSetAdditionalSystemAnchorsForTesting({}); }

    // A trust as the connection hands it over: the presented chain with the SSL policy for the host.
    static SecTrustRef trustFor(const TestIdentity& identity, const std::string& host = "localhost") {
        std::vector<SecCertificateRef> chain;
        // Every DER blob of the identity's chain becomes a certificate, kept in the order the
        // identity lists them.
        for (const auto& der : identity.chainDER) chain.push_back(SecCertificateCreateWithData(dataOf(der)));
        SecTrustRef trust;
        // The trust carries an SSL server policy naming the host, so the host name is part of what
        // a plain evaluation checks.
        SecTrustCreateWithCertificates(chain, SecPolicyCreateSSL(true, host), &trust);
        return trust;
    }

    TestCertificateAuthority ca_;
};

TEST_F(NKSecurityPolicyTest, DefaultPolicyRefusesInvalidChainsAndOtherHosts) {
    auto policy = NKSecurityPolicy::defaultPolicy();
    // defaultPolicy starts with no pinning, refuses invalid certificates and validates the whole
    // chain.
    EXPECT_EQ(policy->SSLPinningMode(), NKSSLPinningModeNone);
    EXPECT_FALSE(policy->allowInvalidCertificates());
    EXPECT_TRUE(policy->validatesCertificateChain());
    EXPECT_TRUE(policy->evaluateServerTrustForDomain(trustFor(ca_.issue("localhost")), "localhost"));
    EXPECT_TRUE(policy->evaluateServerTrustForDomain(trustFor(ca_.issue("localhost", TestCertificateAuthority::Kind::ViaIntermediate)),
                                                     "localhost"));
    // A chain that is valid, but for another host name, proves nothing about this host.
    EXPECT_FALSE(policy->evaluateServerTrustForDomain(trustFor(ca_.issue("other.example")), "localhost"));
    // An expired certificate fails validation even though it chains to the trusted root.
    EXPECT_FALSE(policy->evaluateServerTrustForDomain(trustFor(ca_.issue("localhost", TestCertificateAuthority::Kind::Expired)),
                                                      "localhost"));
    // A self-signed certificate does not chain to the anchor added in SetUp.
    EXPECT_FALSE(policy->evaluateServerTrustForDomain(
        trustFor(ca_.issue("localhost", TestCertificateAuthority::Kind::SelfSigned)), "localhost"));
}

// The same trust is evaluated before and after the flag changes. The outcome therefore follows the
// policy's current setting, not anything kept on the trust.
TEST_F(NKSecurityPolicyTest, InvalidChainsPassWhenAllowedWithoutPinning) {
    for (auto kind : {TestCertificateAuthority::Kind::Expired, TestCertificateAuthority::Kind::SelfSigned}) {
        auto policy = NKSecurityPolicy::defaultPolicy();
        auto trust = trustFor(ca_.issue("localhost", kind));
        EXPECT_FALSE(policy->evaluateServerTrustForDomain(trust, "localhost"));
        policy->setAllowInvalidCertificates(true);
        EXPECT_TRUE(policy->evaluateServerTrustForDomain(trust, "localhost"));
    }
}

// A policy built with its plain constructor leaves validatesDomainName false. A valid chain for
// other.example therefore passes for localhost, unlike the defaultPolicy case above.
TEST_F(NKSecurityPolicyTest, PlainInitDoesNotCompareHostNames) {
    auto policy = std::make_shared<NKSecurityPolicy>();
    EXPECT_FALSE(policy->validatesDomainName());
    EXPECT_TRUE(policy->evaluateServerTrustForDomain(trustFor(ca_.issue("other.example")), "localhost"));
}

// policyWithPinningMode turns on domain validation and sets the pinned keys to a present but empty
// set. Because no key can match, a valid chain is refused.
TEST_F(NKSecurityPolicyTest, PublicKeyPinningWithoutBundleCertificatesRefusesEveryServer) {
    auto policy = NKSecurityPolicy::policyWithPinningMode(NKSSLPinningModePublicKey);
    EXPECT_TRUE(policy->validatesDomainName());
    ASSERT_TRUE(policy->pinnedPublicKeys());
    EXPECT_TRUE(policy->pinnedPublicKeys()->empty());
    EXPECT_FALSE(policy->evaluateServerTrustForDomain(trustFor(ca_.issue("localhost")), "localhost"));
}

TEST_F(NKSecurityPolicyTest, CertificatePinning) {
    auto leaf = ca_.issue("localhost");
    auto viaIntermediate = ca_.issue("localhost", TestCertificateAuthority::Kind::ViaIntermediate);
    struct Case {
        const char* name;
        const TestIdentity* served;
        std::vector<std::vector<std::uint8_t>> pinned;
        bool validatesChain;
        bool expected;
    };
    // With validatesChain false, one pinned certificate of the evaluated chain is enough, whether
    // it is the leaf or the root. With it true, every certificate of that chain must be pinned.
    // The last case issues a second localhost certificate, so the pin fails although the name and
    // issuer match.
    const Case cases[] = {
        {"leaf pinned, chain not required", &leaf, {leaf.certificateDER}, false, true},
        // The server's certificates are those of the evaluated chain, which ends in the root.
        {"leaf pinned alone, whole chain required", &leaf, {leaf.certificateDER}, true, false},
        {"leaf and root pinned, whole chain required", &leaf, {leaf.certificateDER, ca_.rootDER()}, true, true},
        {"root pinned, chain not required", &leaf, {ca_.rootDER()}, false, true},
        {"root pinned, whole chain required", &leaf, {ca_.rootDER()}, true, false},
        {"unpinned intermediate, whole chain required", &viaIntermediate, {viaIntermediate.certificateDER, ca_.rootDER()}, true,
         false},
        {"every certificate pinned", &viaIntermediate,
         {viaIntermediate.certificateDER, ca_.intermediateDER(), ca_.rootDER()}, true, true},
        {"another server's certificate", &leaf, {ca_.issue("localhost").certificateDER}, false, false},
    };
    for (const Case& c : cases) {
        // A fresh plain policy per case keeps settings from carrying over and leaves host names
        // uncompared.
        auto policy = std::make_shared<NKSecurityPolicy>();
        policy->setSSLPinningMode(NKSSLPinningModeCertificate);
        policy->setValidatesCertificateChain(c.validatesChain);
        std::vector<NSDataPtr> pinned;
        for (const auto& der : c.pinned) pinned.push_back(dataOf(der));
        policy->setPinnedCertificates(pinned);
        EXPECT_EQ(policy->evaluateServerTrustForDomain(trustFor(*c.served), "localhost"), c.expected) << c.name;
    }
}

// Keys are pinned by handing over certificates. With validatesChain false only the served leaf's
// key counts, so a pinned intermediate key fails. With it true, every key of the evaluated chain
// (leaf, intermediate, root) must be pinned.
TEST_F(NKSecurityPolicyTest, PublicKeyPinning) {
    auto served = ca_.issue("localhost", TestCertificateAuthority::Kind::ViaIntermediate);
    auto other = ca_.issue("localhost");
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> pinned;
        bool validatesChain;
        bool expected;
    };
    const Case cases[] = {
        {"leaf key, first key only", {served.certificateDER}, false, true},
        {"intermediate key, first key only", {ca_.intermediateDER()}, false, false},
        {"leaf key, every key required", {served.certificateDER}, true, false},
        {"every key of the evaluated chain", {served.certificateDER, ca_.intermediateDER(), ca_.rootDER()}, true, true},
        {"another key", {other.certificateDER}, false, false},
    };
    for (const Case& c : cases) {
        auto policy = std::make_shared<NKSecurityPolicy>();
        policy->setSSLPinningMode(NKSSLPinningModePublicKey);
        policy->setValidatesCertificateChain(c.validatesChain);
        std::vector<NSDataPtr> pinned;
        for (const auto& der : c.pinned) pinned.push_back(dataOf(der));
        policy->setPinnedCertificates(pinned);
        EXPECT_EQ(policy->evaluateServerTrustForDomain(trustFor(served), "localhost"), c.expected) << c.name;
    }
}

TEST_F(NKSecurityPolicyTest, UnknownPinningModeRefusesATrustedChain) {
    auto policy = NKSecurityPolicy::defaultPolicy();
    // 3 is none of the named modes. A chain that validates is still refused, so an unrecognised
    // mode does not let the server through.
    policy->setSSLPinningMode(3);
    EXPECT_FALSE(policy->evaluateServerTrustForDomain(trustFor(ca_.issue("localhost")), "localhost"));
}

TEST_F(NKSecurityPolicyTest, PinnedKeysFollowPinnedCertificates) {
    auto policy = std::make_shared<NKSecurityPolicy>();
    std::vector<std::string> notices;
    // The observer records each change notice for pinnedPublicKeys.
    policy->addObserverForKeyPath("pinnedPublicKeys", [&](const std::string& key, bool) { notices.push_back(key); });
    // The garbage blob yields no key and is dropped, leaving only the root's key.
    policy->setPinnedCertificates(std::vector<NSDataPtr>{dataOf(ca_.rootDER()), NSData::dataWithString("garbage")});
    ASSERT_TRUE(policy->pinnedPublicKeys());
    EXPECT_EQ(policy->pinnedPublicKeys()->size(), 1u);
    // Clearing the certificates with nullopt makes the keys absent, not just empty. Each of the
    // two sets posts one notice.
    policy->setPinnedCertificates(std::nullopt);
    EXPECT_FALSE(policy->pinnedPublicKeys());
    EXPECT_EQ(notices, (std::vector<std::string>{"pinnedPublicKeys", "pinnedPublicKeys"}));
}

TEST_F(NKSecurityPolicyTest, TheTrustKeepsThePolicyItWasGiven) {
    auto policy = std::make_shared<NKSecurityPolicy>();
    auto trust = trustFor(ca_.issue("localhost"));
    // evaluateServerTrust takes no domain.
    policy->evaluateServerTrust(trust);
    ASSERT_EQ(trust->policies().size(), 1u);
    // After evaluation the trust holds a single basic X.509 policy in place of the SSL policy
    // trustFor created it with.
    EXPECT_EQ(trust->policies()[0]->kind(), SecPolicy::Kind::BasicX509);
}

} // namespace

namespace {

// The bundle's certificates are read afresh for the test, and the bundle it mounts is forgotten after it.
class NKSecurityPolicyBundleTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The default pinned certificates are reset on both sides of each test, so the bundle is
        // read afresh and the cache does not reach other tests.
        NKSecurityPolicy::resetDefaultPinnedCertificates();
    }
    void TearDown() override {
        NKSecurityPolicy::resetDefaultPinnedCertificates();
        NSBundle::resetMainBundle();
        DeviceTest::TearDown();
    }
};

TEST_F(NKSecurityPolicyBundleTest, PinningPoliciesPinTheBundlesCertificates) {
    TestCertificateAuthority ca;
    auto served = ca.issue("localhost");
    NSBundle::mainBundle();
    TemporaryFolder bundle;
    // Files written into the temporary folder appear as the main bundle's contents.
    DeviceRoot::mount(NSBundleMainBundlePath, bundle.path());
    {
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // complete before they are read. Only server.cer has the .cer extension.
        std::ofstream(bundle.path() + "/server.cer", std::ios::binary)
            .write(reinterpret_cast<const char*>(served.certificateDER.data()), static_cast<std::streamsize>(served.certificateDER.size()));
        std::ofstream(bundle.path() + "/notes.txt") << "not a certificate";
    }
    const auto& pinned = NKSecurityPolicy::defaultPinnedCertificates();
    // notes.txt is not counted, and the one entry holds the served certificate's bytes.
    ASSERT_EQ(pinned.size(), 1u);
    EXPECT_EQ(pinned[0]->vector(), served.certificateDER);
    // A second call returns the same object, showing the certificates are loaded once and cached.
    EXPECT_EQ(&NKSecurityPolicy::defaultPinnedCertificates(), &pinned) << "read once";

    // The leaf is pinned as an anchor of its own: no system anchor is needed.
    auto policy = NKSecurityPolicy::policyWithPinningMode(NKSSLPinningModeCertificate);
    // Invalid certificates are allowed and the chain is not validated, because the leaf is
    // presented alone and this fixture adds no anchor.
    policy->setAllowInvalidCertificates(true);
    policy->setValidatesCertificateChain(false);
    SecTrustRef trust;
    SecTrustCreateWithCertificates({SecCertificateCreateWithData(std::make_shared<NSData>(served.certificateDER))},
                                   SecPolicyCreateSSL(true, "localhost"), &trust);
    EXPECT_TRUE(policy->evaluateServerTrustForDomain(trust, "localhost"));
    DeviceRoot::mount(NSBundleMainBundlePath, "");
}

} // namespace
