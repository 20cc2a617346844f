#pragma once
// A value nested `depth` containers deep around `leaf`: each level an array holding the one below,
// or a dictionary holding it under "k". Each level takes the one below by moving: a braced list
// would copy the whole depth at every level, and a deep copy recurses as deep as the value.

#include "platform/foundation/Value.h"

#include <utility>

inline Value nestedValue(int depth, bool dictionaries, Value leaf) {
    Value value = std::move(leaf);
    for (int i = 1; i < depth; ++i) {
        if (dictionaries) {
            Value::Dictionary level;
            level.emplace("k", std::move(value));
            value = Value(std::move(level));
        } else {
            Value::Array level;
            level.push_back(std::move(value));
            value = Value(std::move(level));
        }
    }
    return value;
}
