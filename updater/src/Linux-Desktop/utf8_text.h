#pragma once
// Texts from outside (file names of the service's answer, failure texts) made fit for drawing.

#include <string>

// The text with every byte sequence that is not valid UTF-8 (also overlong forms and
// surrogates) replaced by U+FFFD, so that it can be shown instead of stopping the drawing.
std::string with_replacement_characters(const std::string& text);

// The code points of valid UTF-8 (after with_replacement_characters every text is valid).
std::u32string utf8_to_code_points(const std::string& text);
