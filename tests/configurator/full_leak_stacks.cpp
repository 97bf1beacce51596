// Full stacks for the leak report: Qt's platform plugins have no frame pointers, and the
// suppression of their known leak names a frame below them (tests/lsan.supp).

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif
