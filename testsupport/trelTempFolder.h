#pragma once
// A fresh folder under the test process's temporary root, removed with its
// content when the object goes away.
#include "platform/trelString.h"

#include <string>

class trelTempFolder {
public:
    trelTempFolder();
    ~trelTempFolder();
    trelTempFolder(const trelTempFolder&) = delete;
    trelTempFolder& operator=(const trelTempFolder&) = delete;

    // Windows form, ending in '\', as the server holds its folders.
    const trelString& Path() const { return m_path; }
    // Path() followed by a relative Windows-form path.
    trelString Sub(trelStringView relative) const { return m_path + trelString(relative); }
    // Linux form, no trailing '/'.
    const std::string& NativePath() const { return m_native; }
    // A folder of another file system than this one's, in Linux form: the
    // first of /dev/shm, /tmp and the working folder that is on another
    // (the tests' temporary root may be on any of them); empty when none is.
    std::string OtherFileSystem() const;

private:
    std::string m_native;
    trelString m_path;
};
