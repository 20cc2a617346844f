/*
 * Implements the four keychain calls over one shared property-list store file. Each call first
 * runs parse, which checks the caller's dictionary and splits it into a Request of class,
 * attributes, data, return flags and limit; bad input returns before the store is touched. Reads
 * take the store's contents and filter its "items" array with matches. Changes go through
 * store().update with a closure that rebuilds the array, or returns false to refuse the change and
 * leaves its reason in a captured status. That status is checked before the write result. Two
 * items may not share the attribute values that primaryKey lists for their class.
 */
#include "platform/security/SecItem.h"

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/StoreFile.h"
#include "platform/foundation/PropertyListStore.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

// These strings are the dictionary keys and values written into the store file. Changing one would
// leave stored items unmatched by queries that use the new spelling.
const std::string kSecClass = "class";
const std::string kSecClassGenericPassword = "genp";
const std::string kSecClassInternetPassword = "inet";

const std::string kSecAttrService = "svce";
const std::string kSecAttrAccount = "acct";
const std::string kSecAttrGeneric = "gena";
const std::string kSecAttrLabel = "labl";
const std::string kSecAttrDescription = "desc";
const std::string kSecAttrComment = "icmt";
const std::string kSecAttrAccessGroup = "agrp";
const std::string kSecAttrCreationDate = "cdat";
const std::string kSecAttrModificationDate = "mdat";
const std::string kSecAttrServer = "srvr";
const std::string kSecAttrSecurityDomain = "sdmn";
const std::string kSecAttrProtocol = "ptcl";
const std::string kSecAttrAuthenticationType = "atyp";
const std::string kSecAttrPort = "port";
const std::string kSecAttrPath = "path";

const std::string kSecAttrAccessible = "pdmn";
const std::string kSecAttrAccessibleWhenUnlocked = "ak";
const std::string kSecAttrAccessibleAfterFirstUnlock = "ck";
const std::string kSecAttrAccessibleAlways = "dk";
const std::string kSecAttrAccessibleWhenUnlockedThisDeviceOnly = "aku";
const std::string kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly = "cku";
const std::string kSecAttrAccessibleAlwaysThisDeviceOnly = "dku";
const std::string kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly = "akpu";

// parse sorts keys by these prefixes. A new value, return or match key must keep its prefix, or
// parse takes it for an attribute and stores it on items.
const std::string kSecValueData = "v_Data";
const std::string kSecReturnData = "r_Data";
const std::string kSecReturnAttributes = "r_Attributes";
const std::string kSecMatchLimit = "m_Limit";
const std::string kSecMatchLimitOne = "m_LimitOne";
const std::string kSecMatchLimitAll = "m_LimitAll";

const std::string SecKeychainStorePath = "/var/mobile/Library/Keychains/keychain.plist";

namespace {
// The store file holds {"items": [item, ...]}; an item is its attribute dictionary with the
// class under kSecClass and the secret under kSecValueData.
const std::string kItemsKey = "items";

// The function-local static is built on first use and shared by every call in the process. C++
// makes that first construction thread-safe.
PropertyListStore& store() {
    static PropertyListStore keychain(SecKeychainStorePath, NSPropertyListBinaryFormat_v1_0);
    return keychain;
}

// Prefixes of the keys that are no attributes: values, return flags, match and use options.
bool isValueKey(std::string_view key) { return key.starts_with("v_"); }
bool isReturnKey(std::string_view key) { return key.starts_with("r_"); }
// parse accepts and ignores "u_" keys, and "m_" keys other than kSecMatchLimit.
bool isSearchKey(std::string_view key) { return key.starts_with("m_") || key.starts_with("u_"); }

// Any class other than kSecClassInternetPassword gets the generic list: service, account and
// access group. The lists are function-local statics, so the returned reference stays valid for
// the program's life.
const std::vector<std::string>& primaryKey(const std::string& itemClass) {
    static const std::vector<std::string> generic{kSecAttrService, kSecAttrAccount, kSecAttrAccessGroup};
    static const std::vector<std::string> internet{kSecAttrAccount, kSecAttrSecurityDomain, kSecAttrServer, kSecAttrProtocol,
                                                   kSecAttrAuthenticationType, kSecAttrPort, kSecAttrPath, kSecAttrAccessGroup};
    return itemClass == kSecClassInternetPassword ? internet : generic;
}

// Only a string equal to one of the seven accessibility constants passes. A data value with the
// same bytes is refused.
bool isAccessibility(const Value& v) {
    static const std::set<std::string> known{kSecAttrAccessibleWhenUnlocked,
                                             kSecAttrAccessibleAfterFirstUnlock,
                                             kSecAttrAccessibleAlways,
                                             kSecAttrAccessibleWhenUnlockedThisDeviceOnly,
                                             kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly,
                                             kSecAttrAccessibleAlwaysThisDeviceOnly,
                                             kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly};
    return v.isString() && known.count(v.string());
}

// Arrays, dictionaries and null are refused as attribute values.
bool isAttributeValue(const Value& v) { return v.isString() || v.isData() || v.isNumber() || v.isDate(); }

// An attribute no item of the store can have: text that is not UTF-8 or holds a NUL, or one
// larger than the store itself may be. Asked for in a query as well as given to a new item, it is
// an argument error either way, never "not found".
bool storeCanHold(const Value& v) {
    // Numbers and dates always pass. A data value of kNSStoreFileMaxLength + 1 bytes fails, which
    // parse turns into errSecParam.
    if (v.isString()) {
        const std::string& text = v.string();
        return text.size() <= kNSStoreFileMaxLength && text.find('\0') == std::string::npos && NSString::isValidUTF8(text);
    }
    return !v.isData() || v.data().size() <= kNSStoreFileMaxLength;
}

// The view points into v's own storage and is valid only while v lives unchanged. Numbers and
// dates give nullopt.
std::optional<std::string_view> bytesOf(const Value& v) {
    if (v.isString()) return std::string_view(v.string());
    if (v.isData()) return std::string_view(reinterpret_cast<const char*>(v.data().data()), v.data().size());
    return std::nullopt;
}

// String and data attributes compare by their bytes; numbers by value; dates exactly.
bool sameAttribute(const Value& a, const Value& b) {
    // A string "bob" and data holding the bytes of "bob" compare equal. A string against a number
    // falls through to Value's own equality.
    auto x = bytesOf(a), y = bytesOf(b);
    if (x && y) return *x == *y;
    return a == b;
}

// Null, zero-length text or data, and a number whose integer value is 0 all count as empty, so a
// port of 0 keys like no port at all. Dates are never empty.
bool isEmptyAttribute(const Value& v) {
    if (v.isNull()) return true;
    if (auto bytes = bytesOf(v)) return bytes->empty();
    return v.isNumber() && v.integerValue() == 0;
}

// Returns a copy of the entry, or a default-constructed Value when the key is absent.
Value attributeOf(const Value::Dictionary& item, const std::string& key) {
    auto it = item.find(key);
    return it == item.end() ? Value() : it->second;
}

// The classes must agree first, then each key attribute of that class is compared; a pair that is
// empty on both sides counts as equal. Example: two generic items with service "mail" and account
// "bob", one labelled "x", have one key, since the label is not part of it. Accounts "" and "bob"
// differ, as only one side is empty.
bool samePrimaryKey(const Value::Dictionary& a, const Value::Dictionary& b) {
    Value ca = attributeOf(a, kSecClass);
    if (!sameAttribute(ca, attributeOf(b, kSecClass))) return false;
    for (const auto& key : primaryKey(ca.stringValue())) {
        Value va = attributeOf(a, key), vb = attributeOf(b, key);
        if (isEmptyAttribute(va) && isEmptyAttribute(vb)) continue;
        if (!sameAttribute(va, vb)) return false;
    }
    return true;
}

// For an update's change dictionary, itemClass stays empty, because parse runs with classRequired
// false. data is set only when kSecValueData is given.
struct Request {
    std::string itemClass;
    Value::Dictionary attributes; // the attributes to match or to store
    std::optional<Value::Data> data;
    bool returnData = false;
    bool returnAttributes = false;
    std::optional<std::size_t> limit; // nullopt: one result, not an array
};

// Checks and splits a query or attribute dictionary.
OSStatus parse(const Value::Dictionary& dictionary, Request& request, bool classRequired = true) {
    // The class is checked before any other key, so a missing or unknown class wins over a bad
    // attribute. After that, parse returns at the first bad key the loop meets.
    auto cls = dictionary.find(kSecClass);
    if (cls == dictionary.end()) {
        if (classRequired) return errSecParam;
    } else {
        if (!cls->second.isString()) return errSecParam;
        if (cls->second.string() != kSecClassGenericPassword && cls->second.string() != kSecClassInternetPassword) return errSecNoSuchClass;
        request.itemClass = cls->second.string();
    }
    for (const auto& [key, value] : dictionary) {
        if (key == kSecClass) continue;
        // Exact keys are tested before prefixes. kSecValueData is therefore the only accepted "v_"
        // key, and kSecMatchLimit is handled before other "m_" keys are skipped.
        if (key == kSecValueData) {
            if (!value.isData()) return errSecParam;
            request.data = value.data();
        } else if (isValueKey(key)) {
            return errSecUnimplemented;
        } else if (isReturnKey(key)) {
            // Return flags must be numbers, and boolValue decides them. An unknown "r_" key set to
            // false is ignored.
            if (!value.isNumber()) return errSecParam;
            if (key == kSecReturnData) {
                request.returnData = value.boolValue();
            } else if (key == kSecReturnAttributes) {
                request.returnAttributes = value.boolValue();
            } else if (value.boolValue()) {
                return errSecUnimplemented; // references are not kept by this keychain
            }
        } else if (key == kSecMatchLimit) {
            // One gives a single value; All becomes SIZE_MAX, so no match is cut off; a positive
            // number such as 2 gives an array of at most 2. Zero, negatives and other strings are
            // errSecParam.
            if (value.isString() && value.string() == kSecMatchLimitOne) {
                request.limit.reset();
            } else if (value.isString() && value.string() == kSecMatchLimitAll) {
                request.limit = SIZE_MAX;
            } else if ((value.isInteger() || value.isReal()) && value.integerValue() > 0) {
                request.limit = static_cast<std::size_t>(value.integerValue());
            } else {
                return errSecParam;
            }
        } else if (isSearchKey(key)) {
            continue;
        } else {
            // Every other key is taken as an attribute, whatever its name, once its value type and
            // size pass.
            if (!isAttributeValue(value) || !storeCanHold(value)) return errSecParam;
            if (key == kSecAttrAccessible && !isAccessibility(value)) return errSecParam;
            request.attributes[key] = value;
        }
    }
    return errSecSuccess;
}

// The item's class must be a string equal to the query's. Every query attribute must be present on
// the item and compare the same, so a query account of "" matches only items that store an empty
// account, not items that lack one.
bool matches(const Value::Dictionary& item, const Request& query) {
    auto cls = item.find(kSecClass);
    if (cls == item.end() || !cls->second.isString() || cls->second.string() != query.itemClass) return false;
    for (const auto& [key, wanted] : query.attributes) {
        auto it = item.find(key);
        if (it == item.end() || !sameAttribute(it->second, wanted)) return false;
    }
    return true;
}

// Returns copies. A missing or non-array "items" gives an empty list, and non-dictionary entries
// are skipped; storeItems then writes the array back without them.
std::vector<Value::Dictionary> itemsOf(const Value::Dictionary& contents) {
    std::vector<Value::Dictionary> items;
    auto it = contents.find(kItemsKey);
    if (it == contents.end() || !it->second.isArray()) return items;
    for (const auto& item : it->second.array()) {
        if (item.isDictionary()) items.push_back(item.dictionary());
    }
    return items;
}

// Replaces the whole array, so callers pass every item they mean to keep.
void storeItems(Value::Dictionary& contents, const std::vector<Value::Dictionary>& items) {
    Value::Array array(items.begin(), items.end());
    contents[kItemsKey] = std::move(array);
}

// A missing or non-data value becomes empty data. The attribute dictionary leaves out the class,
// and holds the data only when returnData is set.
Value resultFor(const Value::Dictionary& item, const Request& request) {
    auto data = item.find(kSecValueData);
    Value bytes = data != item.end() && data->second.isData() ? data->second : Value(Value::Data{});
    if (!request.returnAttributes) return bytes;
    Value::Dictionary attributes;
    for (const auto& [key, value] : item) {
        if (key != kSecClass && key != kSecValueData) attributes[key] = value;
    }
    if (request.returnData) attributes[kSecValueData] = bytes;
    return attributes;
}

Value results(const std::vector<const Value::Dictionary*>& found, const Request& request) {
    // When neither flag is set the result is a default Value, whatever the limit.
    if (!request.returnData && !request.returnAttributes) return Value();
    // Single-result mode reads found.front(). Callers pass a non-empty list: CopyMatching returns
    // errSecItemNotFound first, and Add passes its one item.
    if (!request.limit) return resultFor(*found.front(), request);
    Value::Array all;
    // Results keep the order of the items array and stop at the limit.
    for (std::size_t i = 0; i < found.size() && i < *request.limit; ++i) all.push_back(resultFor(*found[i], request));
    return all;
}

Value now() { return Value(NSDate::date()->value()); }

// The status of a store that could not be read or changed. The item's own faults are told as
// such: a change that would make the store larger than a store may be is errSecDataTooLarge, an
// attribute the store cannot hold (text that is not UTF-8, or holds a NUL) an argument error.
// Everything else (a store that cannot be read, a lock held by another process past the wait or
// one that cannot be taken, a failed write, a full disk among them) is I/O.
OSStatus storeFailure(const NSErrorPtr& error) {
    // A null error becomes errSecIO. Only the size and invalid-write codes map elsewhere.
    if (!error) return errSecIO;
    if (error->code() == NSFileReadTooLargeError) return errSecDataTooLarge;
    if (error->code() == NSPropertyListWriteInvalidError) return errSecParam;
    return errSecIO;
}
} // namespace

OSStatus SecItemAdd(const Value::Dictionary& attributes, Value* result) {
    Request request;
    // The item is built from the parsed attributes, then the class, the data (empty if none) and a
    // default accessibility are added. Both dates are stamped after that, so any cdat or mdat the
    // caller gave is overwritten.
    if (OSStatus status = parse(attributes, request); status != errSecSuccess) return status;
    Value::Dictionary item = request.attributes;
    item[kSecClass] = request.itemClass;
    item[kSecValueData] = request.data ? Value(*request.data) : Value(Value::Data{});
    if (!item.count(kSecAttrAccessible)) item[kSecAttrAccessible] = kSecAttrAccessibleWhenUnlocked;
    Value stamp = now();
    item[kSecAttrCreationDate] = stamp;
    item[kSecAttrModificationDate] = stamp;

    OSStatus status = errSecSuccess;
    NSErrorPtr failure;
    // The new item is checked against every stored item's key. On a duplicate, false leaves the
    // store unwritten.
    bool written = store().update([&](Value::Dictionary& contents) {
        auto items = itemsOf(contents);
        if (std::any_of(items.begin(), items.end(), [&](const Value::Dictionary& other) { return samePrimaryKey(item, other); })) {
            status = errSecDuplicateItem;
            return false;
        }
        items.push_back(item);
        storeItems(contents, items);
        return true;
    }, &failure);
    // A refused closure also leaves written false. Without this check first, a duplicate would be
    // reported as a store failure.
    if (status != errSecSuccess) return status;
    if (!written) return storeFailure(failure);
    if (result) {
        // The limit is reset so the caller gets one value even after asking for kSecMatchLimitAll.
        // The result includes the stamped dates and default accessibility.
        request.limit.reset();
        *result = results({&item}, request);
    }
    return errSecSuccess;
}

OSStatus SecItemCopyMatching(const Value::Dictionary& query, Value* result) {
    Request request;
    if (OSStatus status = parse(query, request); status != errSecSuccess) return status;
    // Cleared before the store is read, so every failure leaves a default Value in *result.
    if (result) *result = Value();
    // A store that cannot be read is no empty keychain: its items may be there.
    NSErrorPtr failure;
    auto contents = store().contents(&failure);
    if (!contents) return storeFailure(failure);
    // found points into items, which must not change size or go away while found is in use.
    auto items = itemsOf(*contents);
    std::vector<const Value::Dictionary*> found;
    for (const auto& item : items) {
        if (matches(item, request)) found.push_back(&item);
    }
    if (found.empty()) return errSecItemNotFound;
    if (result) *result = results(found, request);
    return errSecSuccess;
}

OSStatus SecItemUpdate(const Value::Dictionary& query, const Value::Dictionary& attributesToUpdate) {
    Request request;
    if (OSStatus status = parse(query, request); status != errSecSuccess) return status;
    Request change;
    // An empty change, or one naming a class, is refused before parse. Parse then runs without
    // requiring a class.
    if (attributesToUpdate.empty() || attributesToUpdate.count(kSecClass)) return errSecParam;
    if (OSStatus status = parse(attributesToUpdate, change, false); status != errSecSuccess) return status;
    // Return flags set to true and any match limit have no meaning in a change.
    if (change.returnData || change.returnAttributes || change.limit) return errSecParam;

    OSStatus status = errSecSuccess;
    NSErrorPtr failure;
    bool written = store().update([&](Value::Dictionary& contents) {
        auto items = itemsOf(contents);
        std::vector<bool> changed(items.size(), false);
        // One stamp serves every item changed by this call.
        Value stamp = now();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!matches(items[i], request)) continue;
            for (const auto& [key, value] : change.attributes) items[i][key] = value;
            if (change.data) items[i][kSecValueData] = *change.data;
            items[i][kSecAttrModificationDate] = stamp;
            changed[i] = true;
        }
        // When nothing matched, nothing is written.
        if (std::find(changed.begin(), changed.end(), true) == changed.end()) {
            status = errSecItemNotFound;
            return false;
        }
        // A change that gives an item another's key would make two items of one key.
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Only changed items are checked, each against all others, so two matched items given
            // one new key also collide. Example: items with accounts "a" and "b" and one service;
            // setting account "b" on "a" gives errSecDuplicateItem and writes nothing.
            if (!changed[i]) continue;
            for (std::size_t j = 0; j < items.size(); ++j) {
                if (i != j && samePrimaryKey(items[i], items[j])) {
                    status = errSecDuplicateItem;
                    return false;
                }
            }
        }
        storeItems(contents, items);
        return true;
    }, &failure);
    // This is checked before written for the same reason as in SecItemAdd.
    if (status != errSecSuccess) return status;
    return written ? errSecSuccess : storeFailure(failure);
}

OSStatus SecItemDelete(const Value::Dictionary& query) {
    Request request;
    if (OSStatus status = parse(query, request); status != errSecSuccess) return status;
    OSStatus status = errSecSuccess;
    NSErrorPtr failure;
    bool written = store().update([&](Value::Dictionary& contents) {
        auto items = itemsOf(contents);
        auto kept = items.size();
        // A query naming only a class removes every item of that class.
        std::erase_if(items, [&](const Value::Dictionary& item) { return matches(item, request); });
        // No item removed means errSecItemNotFound, and the store is left unwritten.
        if (items.size() == kept) {
            status = errSecItemNotFound;
            return false;
        }
        storeItems(contents, items);
        return true;
    }, &failure);
    if (status != errSecSuccess) return status;
    return written ? errSecSuccess : storeFailure(failure);
}
