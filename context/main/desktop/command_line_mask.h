#pragma once
// The command line as the log may show it: the values of credential options (password, the
// tokens, the stream tokens, the partner's auth token, in long, abbreviated long, letter and
// clustered letter forms) and the credentials inside a launch URL are masked. Any thread.

#include <string>
#include <vector>

// Each argument after the program path, masked where it carries a credential.
std::vector<std::string> MaskCredentials(const std::vector<std::string>& arguments);
