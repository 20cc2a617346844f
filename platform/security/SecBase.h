/*
 * OSStatus is a signed 32-bit result code. errSecSuccess is zero and every named failure code is
 * negative, so callers compare against errSecSuccess.
 */
#pragma once
// The Security framework's status type and result codes.

#include <cstdint>

using OSStatus = std::int32_t;

enum : OSStatus {
    errSecSuccess = 0,
    errSecUnimplemented = -4,
    errSecIO = -36,
    errSecParam = -50,
    errSecAllocate = -108,
    errSecNotAvailable = -25291,
    errSecAuthFailed = -25293,
    errSecDuplicateItem = -25299,
    errSecItemNotFound = -25300,
    errSecDataTooLarge = -25302,
    errSecNoSuchClass = -25306,
    errSecInteractionNotAllowed = -25308,
    errSecDecode = -26275,
};
