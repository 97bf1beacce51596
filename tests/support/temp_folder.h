#pragma once
// A fresh private folder under the system's temporary folder, removed with everything in it
// when the object goes.

#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // Writes the bytes to the named file in the folder and returns its full path.
    std::string write_file(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};
