#pragma once
// How deep the update answer's XML reader would nest elements for a text, found without any
// recursion, so that an answer built to exhaust the reader's stack is refused before it is read.
// Stateless.

#include <cstddef>
#include <string>

// Never less than the depth of nested elements the reader builds for the text. Exact for plain
// documents (elements, text, quoted attributes, comments, a declaration); wherever the reader's
// view of the text could differ from this scan's (markup inside comments or attribute values,
// stray quotes), it counts every element start from there on as one level deeper.
size_t xml_nesting_bound(const std::string& text);
