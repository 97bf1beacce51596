#pragma once
// Opening the addresses the core sends (pages of the service, payment pages, mail addresses) in
// the user's browser or mail program.
//
// Threads: any thread.

#include <string>

#include "program_starter.h"

namespace desktop {

// Keeps every byte from 0x21 to 0x7E (so "%" too: an escaped address stays as it is) and writes
// every other byte (blank, control bytes, 0x7F, the bytes of multi-byte UTF-8 characters) as "%"
// and two upper-case hexadecimal digits.
std::string EscapeUrl(const std::string& text);

// A "mailto:" address is opened as it is, any other address escaped first. Only http, https and
// mailto addresses are opened: any other scheme could make the desktop start a program or open
// a local file, so it is logged and refused. The address reaches the desktop's opener as one
// argument. True when the opener was started.
bool OpenUrl(const std::string& text, AbstractProgramStarter& starter);

}  // namespace desktop
