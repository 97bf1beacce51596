#pragma once
// The function name a log line shows: "Class::method", or "function" for a free function, as the
// code spells it (enclosing namespaces included, the anonymous one left out), without return
// type, parameters, qualifiers and template arguments; inside a lambda, the function that holds
// it. KR_LOG derives it at compile time from the compiler's pretty function name, so a log call
// does no string work for it.

#include <cstddef>

namespace kr_log {

template <size_t N>
struct FunctionName {
    char text[N] = {};
};

namespace function_name_detail {

constexpr size_t kNotFound = static_cast<size_t>(-1);

constexpr bool starts_with(const char* text, size_t length, size_t at, const char* prefix)
{
    for (size_t i = 0; prefix[i] != '\0'; ++i)
        if (at + i >= length || text[at + i] != prefix[i])
            return false;
    return true;
}

constexpr size_t find(const char* text, size_t length, const char* pattern)
{
    for (size_t at = 0; at < length; ++at)
        if (starts_with(text, length, at, pattern))
            return at;
    return kNotFound;
}

constexpr size_t cut_at(const char* text, size_t length, const char* pattern)
{
    const size_t at = find(text, length, pattern);
    return at == kNotFound ? length : at;
}

// Whether the bracket at `at` belongs to an operator's name ("operator<", "operator->", ...)
// rather than enclosing template arguments.
constexpr bool in_operator_name(const char* text, size_t at)
{
    size_t begin = at;
    while (begin > 0 && (text[begin - 1] == '<' || text[begin - 1] == '>' || text[begin - 1] == '=' ||
                         text[begin - 1] == '-'))
        --begin;
    return begin >= 8 && starts_with(text, begin, begin - 8, "operator");
}

// Where a trailing bracketed group of template bindings begins: " [with T = int]" (GCC) or
// " [T = int]" (Clang).
constexpr size_t cut_bindings(const char* text, size_t length)
{
    if (length == 0 || text[length - 1] != ']')
        return length;
    int depth = 0;
    for (size_t at = length; at > 0; --at) {
        if (text[at - 1] == ']')
            ++depth;
        else if (text[at - 1] == '[' && --depth == 0)
            return at >= 2 && text[at - 2] == ' ' ? at - 2 : at - 1;
    }
    return length;
}

}  // namespace function_name_detail

// Works for GCC's and Clang's spellings, for example
//   "virtual bool ns::Tile<T>::load(int) const [with T = int]"  ->  "ns::Tile::load"
//   "void {anonymous}::on_error(int)"                             ->  "on_error"
//   "Loader::initialize(kr_context*)::<lambda()>"                  ->  "Loader::initialize"
template <size_t N>
constexpr FunctionName<N> function_name(const char (&pretty)[N])
{
    using namespace function_name_detail;
    // What follows the function itself: template bindings, then a lambda inside it.
    size_t end = cut_bindings(pretty, N - 1);
    end = cut_at(pretty, end, "::<lambda");
    end = cut_at(pretty, end, "::(lambda");
    end = cut_at(pretty, end, "::(anonymous class)");
    // The parameter list is the last parenthesised group; qualifiers may follow it.
    size_t close = end;
    while (close > 0 && pretty[close - 1] != ')')
        --close;
    if (close > 0) {
        int depth = 0;
        size_t at = close;
        do {
            --at;
            if (pretty[at] == ')')
                ++depth;
            else if (pretty[at] == '(')
                --depth;
        } while (at > 0 && depth > 0);
        end = at;
    }
    // The name begins after the last blank outside brackets (the return type ends there).
    size_t start = end;
    int nesting = 0;
    while (start > 0) {
        const char c = pretty[start - 1];
        if (c == ')' || (c == '>' && !in_operator_name(pretty, start - 1)))
            ++nesting;
        else if (c == '(' || (c == '<' && !in_operator_name(pretty, start - 1)))
            --nesting;
        else if (c == ' ' && nesting == 0)
            break;
        --start;
    }
    // Clang writes a pointer or reference return type's marker next to the name.
    while (start < end && (pretty[start] == '*' || pretty[start] == '&'))
        ++start;
    FunctionName<N> name{};
    size_t length = 0;
    int angle = 0;
    for (size_t at = start; at < end; ++at) {
        if (starts_with(pretty, end, at, "{anonymous}::")) {
            at += sizeof "{anonymous}::" - 2;
            continue;
        }
        if (starts_with(pretty, end, at, "(anonymous namespace)::")) {
            at += sizeof "(anonymous namespace)::" - 2;
            continue;
        }
        const char c = pretty[at];
        const bool operator_name = in_operator_name(pretty, at);
        if (c == '<' && !operator_name)
            ++angle;
        else if (c == '>' && angle > 0 && !operator_name)
            --angle;
        else if (angle == 0)
            name.text[length++] = c;
    }
    name.text[length] = '\0';
    return name;
}

}  // namespace kr_log
