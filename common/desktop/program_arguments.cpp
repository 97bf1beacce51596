/*
 * Copies the argument vector into owned strings before the scrub callback overwrites the original,
 * and takes the launch URL out of the environment.
 */
#include "desktop/program_arguments.h"

#include <cstdlib>

std::string TakeHandedLaunchUrl()
{
    const char* handed = std::getenv(kLaunchUrlVariable);
    const std::string url = handed ? handed : "";
    unsetenv(kLaunchUrlVariable);
    return url;
}

ProgramArguments::ProgramArguments(int argc, char* argv[], Scrub scrub)
{
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i)
        texts_.emplace_back(argv[i]);
    if (argv != nullptr)
        scrub(argc, argv);
    pointAtTexts();
}

void ProgramArguments::add(std::string argument)
{
    texts_.push_back(std::move(argument));
    pointAtTexts();
}

void ProgramArguments::pointAtTexts()
{
    // Rebuilt whole: when texts_ grows, its strings may move, which invalidates the c_str()
    // pointers taken earlier.
    pointers_.clear();
    for (const std::string& text : texts_)
        pointers_.push_back(text.c_str());
    pointers_.push_back(nullptr);
}
