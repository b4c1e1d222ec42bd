#pragma once
// A status event of the telephony library, as its handler received it.
#include <cstdint>
#include <string>

struct StatusEvent {
    int16_t code;
    std::string text;
};
