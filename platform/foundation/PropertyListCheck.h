#pragma once
// Checks made on a property list's bytes before libplist reads them. libplist trusts what it is
// given: it recurses once per level of nesting (a deep list overflows the stack), copies a
// container once for every reference to it (shared containers expand without bound), and asserts
// on a string or key that holds a NUL character. What these checks refuse is reported as a
// damaged list instead, so that a stored file can be set aside rather than end the process.

#include <string>
#include <string_view>

// Arrays and dictionaries nested deeper than this are refused, when read and when written.
constexpr int kPropertyListMaxDepth = 512;

// Empty when the binary list ("bplist00") may be handed to libplist; otherwise what is wrong.
// Checks the trailer and the offset table, every object the root reaches (its kind, its length,
// strings without NUL and with whole UTF-16 surrogate pairs, dictionary keys that are strings),
// the nesting depth (which also catches a container that contains itself) and the number of
// nodes the references expand to, which may not exceed the number of bytes, what those nodes
// would build (ParsedDocumentBound), and dates within the whole seconds since 2001 that libplist
// holds in 32 bits. When the list holds integers too wide for 64 signed bits and `widened` is
// given, it receives the list with those integers as reals, to be read instead (an integer is
// read as a number, as a device reads it, never wrapped round).
std::string checkBinaryPropertyList(std::string_view data, std::string* widened = nullptr);

// Empty when the XML text nests its elements no deeper than a property list may, builds no more
// than ParsedDocumentBound allows and holds no date that libplist would read as another;
// otherwise what is wrong. The XML itself is libplist's to judge. `widened` as for the binary form:
// a decimal "<integer>" past 64 signed bits becomes a "<real>".
std::string checkXMLPropertyList(std::string_view data, std::string* widened = nullptr);
