#pragma once
// The digest that signs partner requests: 32 lower-case hexadecimal digits of the MD5 of the
// text. Any thread.

#include <string>

std::string request_signature_digest(const std::string& text);
