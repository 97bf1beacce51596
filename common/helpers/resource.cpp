/*
 * Keeps a linked list of embedded resource tables and hands out small heap records that point into
 * them. A table links itself in when constructed and out when destroyed; loading searches the
 * list, and freeing deletes only the record, not the data.
 */
#include "helpers/resource.h"

#include <new>

#include "helpers/embedded_resources.h"

namespace {

// Constant-initialised, so tables of any translation unit may register before or after it.
EmbeddedResourceTable* g_tables = nullptr;

char ascii_upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

bool same_name(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (ascii_upper(*a) != ascii_upper(*b))
            return false;
    // True only when both names ended together: "ab" against "abc" compares the terminator with
    // "c".
    return *a == *b;
}

}  // namespace

EmbeddedResourceTable::EmbeddedResourceTable(const kr_embedded_resource* entries, size_t count)
    : entries_(entries), count_(count), next_(g_tables)
{
    // New tables go to the front, so for a name held by two tables the one registered last wins.
    g_tables = this;
}

EmbeddedResourceTable::~EmbeddedResourceTable()
{
    // Walking the links rather than the tables lets the head be removed like any other entry.
    for (EmbeddedResourceTable** link = &g_tables; *link != nullptr; link = &(*link)->next_) {
        if (*link == this) {
            *link = next_;
            break;
        }
    }
}

const kr_embedded_resource* EmbeddedResourceTable::find(const char* name)
{
    for (const EmbeddedResourceTable* table = g_tables; table != nullptr; table = table->next_)
        for (size_t i = 0; i < table->count_; ++i)
            if (same_name(table->entries_[i].name, name))
                return &table->entries_[i];
    return nullptr;
}

kr_resource* kr_resource_load(kr_context* /*context*/, const char* name)
{
    if (name == nullptr)
        return nullptr;
    const kr_embedded_resource* entry = EmbeddedResourceTable::find(name);
    if (entry == nullptr)
        return nullptr;
    // Null here means memory ran out, which the caller cannot tell from an unknown name.
    return new (std::nothrow) kr_resource{entry->size, entry->data, entry};
}

int kr_resource_free(kr_context* /*context*/, kr_resource** resource)
{
    if (resource == nullptr || *resource == nullptr)
        return 1;
    delete *resource;
    *resource = nullptr;
    return 0;
}
