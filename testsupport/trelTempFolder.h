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

private:
    std::string m_native;
    trelString m_path;
};
