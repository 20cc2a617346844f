/*
 * Decides whether a server's trust object is accepted. The factories set the pinning mode and the
 * domain check, and setPinnedCertificates stores DER certificates and derives their public keys at
 * once, so public-key pinning compares against keys extracted up front.
 * evaluateServerTrustForDomain first replaces the trust's policies and evaluates the chain, then
 * applies the pinning mode to the server's certificates, which it copies as DER data. The bundle's
 * certificates are read into a shared slot on first use and kept until
 * resetDefaultPinnedCertificates empties it.
 */
#include "netkit/NKSecurityPolicy.h"

#include "netkit/NKBundleResources.h"
#include "platform/foundation/SharedInstance.h"

namespace {

// Only a successful call whose result is Proceed or Unspecified counts as trusted; every other
// result, and any failing status, is untrusted.
bool isTrusted(const SecTrustRef& trust) {
    SecTrustResultType result = kSecTrustResultInvalid;
    OSStatus status = SecTrustEvaluate(trust, &result);
    return status == errSecSuccess && (result == kSecTrustResultProceed || result == kSecTrustResultUnspecified);
}

// The key comes from a one-certificate trust under the basic X.509 policy. Only the evaluation's
// status is checked, not its result, so a certificate that chains to no trusted root still gives
// its key. The result is null for a null certificate or when creating or evaluating the trust
// fails.
SecKeyRef publicKeyForCertificate(const SecCertificateRef& certificate) {
    if (!certificate) return nullptr;
    SecTrustRef trust;
    if (SecTrustCreateWithCertificates({certificate}, SecPolicyCreateBasicX509(), &trust) != errSecSuccess) return nullptr;
    SecTrustResultType result = kSecTrustResultInvalid;
    if (SecTrustEvaluate(trust, &result) != errSecSuccess) return nullptr;
    return SecTrustCopyPublicKey(trust);
}

// Data that does not parse as a certificate gives a null certificate, and so a null key.
SecKeyRef publicKeyForCertificateData(const NSDataPtr& data) { return publicKeyForCertificate(SecCertificateCreateWithData(data)); }

} // namespace

NKSecurityPolicy::NKSecurityPolicy() = default;

std::shared_ptr<NKSecurityPolicy> NKSecurityPolicy::defaultPolicy() {
    auto policy = std::make_shared<NKSecurityPolicy>();
    policy->setSSLPinningMode(NKSSLPinningModeNone);
    // A chain that is valid only for some other host proves nothing about this one: anybody who
    // holds any trusted certificate could otherwise read and change the traffic.
    policy->setValidatesDomainName(true);
    return policy;
}

std::shared_ptr<NKSecurityPolicy> NKSecurityPolicy::policyWithPinningMode(NKSSLPinningMode mode) {
    auto policy = std::make_shared<NKSecurityPolicy>();
    policy->setSSLPinningMode(mode);
    policy->setValidatesDomainName(true);
    // The certificates go through the setter so that pinnedPublicKeys is derived as well.
    policy->setPinnedCertificates(defaultPinnedCertificates());
    return policy;
}

namespace {
// The bundle's certificates as read.
struct DefaultPinnedCertificates {
    std::vector<NSDataPtr> certificates;
};
} // namespace

const std::vector<NSDataPtr>& NKSecurityPolicy::defaultPinnedCertificates() {
    // The lambda runs only while the slot is empty. Later calls return the same list without
    // reading the bundle again.
    return SharedInstance<DefaultPinnedCertificates>::slot()
        .getOrMake([] {
            auto read = std::make_shared<DefaultPinnedCertificates>();
            for (const std::string& path : NKBundleResourcePaths("cer")) {
                // A resource that cannot be read is left out rather than pinned as nothing.
                if (NSDataPtr data = NSData::dataWithContentsOfFile(path)) read->certificates.push_back(data);
            }
            return read;
        })
        ->certificates;
}

// Taking the slot empties it, so the next defaultPinnedCertificates call reads the bundle's
// resources again.
void NKSecurityPolicy::resetDefaultPinnedCertificates() { SharedInstance<DefaultPinnedCertificates>::slot().take(); }

void NKSecurityPolicy::setPinnedCertificates(std::optional<std::vector<NSDataPtr>> certificates) {
    // pinnedPublicKeys is declared to depend on pinnedCertificates, so observers of either key
    // hear this one will/did pair.
    willChangeValueForKey("pinnedCertificates");
    pinnedCertificates_ = std::move(certificates);
    // nullopt stays distinct from an empty list: unset certificates leave the keys unset, while an
    // empty list gives an empty key list.
    if (!pinnedCertificates_) {
        pinnedPublicKeys_.reset();
    } else {
        std::vector<SecKeyRef> keys;
        for (const NSDataPtr& data : *pinnedCertificates_) {
            if (SecKeyRef key = publicKeyForCertificateData(data)) keys.push_back(key);
        }
        pinnedPublicKeys_ = std::move(keys);
    }
    didChangeValueForKey("pinnedCertificates");
}

bool NKSecurityPolicy::evaluateServerTrustForDomain(const SecTrustRef& serverTrust, const std::optional<std::string>& domain) {
    // With domain checking, the SSL policy also matches the host name. The domain may be nullopt,
    // which is what evaluateServerTrust passes.
    SecPolicyRef policy = validatesDomainName_ ? SecPolicyCreateSSL(true, domain) : SecPolicyCreateBasicX509();
    SecTrustSetPolicies(serverTrust, std::vector<SecPolicyRef>{policy});
    // allowInvalidCertificates skips only this first verdict; the pinning below still applies.
    if (!isTrusted(serverTrust) && !allowInvalidCertificates_) return false;

    std::vector<NSDataPtr> serverCertificates;
    long count = SecTrustGetCertificateCount(serverTrust);
    // The certificates are copied as DER data so that they can be compared byte for byte with the
    // pinned data.
    for (long i = 0; i < count; ++i) serverCertificates.push_back(SecCertificateCopyData(SecTrustGetCertificateAtIndex(serverTrust, i)));

    switch (pinningMode_) {
    case NKSSLPinningModeNone:
        return true;
    case NKSSLPinningModeCertificate: {
        std::vector<SecCertificateRef> anchors;
        for (const NSDataPtr& data : pinnedCertificates_.value_or(std::vector<NSDataPtr>{})) {
            if (auto certificate = SecCertificateCreateWithData(data)) anchors.push_back(certificate);
        }
        // The pinned certificates become the trust's anchors, so the second evaluation passes only
        // for a chain that leads to one of them.
        SecTrustSetAnchorCertificates(serverTrust, anchors);
        if (!isTrusted(serverTrust)) return false;
        if (!validatesCertificateChain_) return true;
        // The break counts each server certificate at most once, so every certificate in the chain
        // must be pinned. For example, a three-certificate chain with two pinned gives 2 != 3,
        // which is false.
        std::size_t matches = 0;
        for (const NSDataPtr& server : serverCertificates) {
            for (const NSDataPtr& pinned : pinnedCertificates_.value_or(std::vector<NSDataPtr>{})) {
                if (server && pinned && server->isEqual(pinned.get())) {
                    ++matches;
                    break;
                }
            }
        }
        return matches == serverCertificates.size();
    }
    case NKSSLPinningModePublicKey: {
        std::vector<SecKeyRef> keys;
        for (long i = 0; i < count; ++i) {
            if (SecKeyRef key = publicKeyForCertificate(SecTrustGetCertificateAtIndex(serverTrust, i))) keys.push_back(key);
        }
        // Without chain validation, only the first key, the leaf's, is compared.
        if (!validatesCertificateChain_ && !keys.empty()) keys.resize(1);
        // There is no break here, so a key that equals several pinned keys counts several times.
        std::size_t matches = 0;
        for (const SecKeyRef& key : keys) {
            for (const SecKeyRef& pinned : pinnedPublicKeys_.value_or(std::vector<SecKeyRef>{})) {
                if (key->isEqual(pinned.get())) ++matches;
            }
        }
        if (keys.empty() || matches == 0) return false;
        // With chain validation, the count must equal the number of server certificates: a
        // three-certificate chain whose keys each match one pinned key gives 3 == 3.
        return validatesCertificateChain_ ? matches == serverCertificates.size() : true;
    }
    default:
        // Any mode value other than the three known ones is rejected.
        return false;
    }
}

std::set<std::string> NKSecurityPolicy::keyPathsForValuesAffectingPinnedPublicKeys() { return {"pinnedCertificates"}; }

std::set<std::string> NKSecurityPolicy::keyPathsForValuesAffectingValueForKey(const std::string& key) const {
    if (key == "pinnedPublicKeys") return keyPathsForValuesAffectingPinnedPublicKeys();
    return NSKeyValueObserving::keyPathsForValuesAffectingValueForKey(key);
}
