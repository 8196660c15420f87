#pragma once
// Splits a text into tokens at either of two delimiter characters.
// "15.0.0.9022" with '.' gives "15", "0", "0", "9022". A delimiter of 0 means
// "no delimiter" (it never matches, not even the end of the text).
#include "platform/trelString.h"

class trelStringTokenReader {
public:
    trelStringTokenReader(trelStringView text, char16_t delimiter1, char16_t delimiter2 = 0);
    virtual ~trelStringTokenReader() = default;

    // The next token: from the read position to the next delimiter, which is
    // skipped; when no delimiter is left the rest of the text is the last
    // token (once). Then false. An empty text gives no token.
    bool NextToken(trelString& token);

private:
    size_t m_nPosition = 0;
    char16_t m_cDelimiter1;
    char16_t m_cDelimiter2;
    trelString m_strText;
    bool m_bTailPending = true;
};
