#pragma once

#include <string>

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
// Names in a key book and MQTT topics must be this.
bool IsUtf8(const std::string& text);
