/*
 * Hands out the tokens of a text one at a time. It tracks a read position and whether the final,
 * undelimited token is still owed.
 */
#include "foundation/trelStringTokenReader.h"

trelStringTokenReader::trelStringTokenReader(trelStringView text, char16_t delimiter1, char16_t delimiter2)
    : m_cDelimiter1(delimiter1), m_cDelimiter2(delimiter2), m_strText(text)
{
}

bool trelStringTokenReader::NextToken(trelString& token)
{
    if (m_strText.empty() || !m_bTailPending)
        return false;
    for (size_t i = m_nPosition; i < m_strText.size(); ++i) {
        char16_t c = m_strText[i];
        // The c != 0 test keeps a 0 delimiter from matching a NUL inside the text.
        if (c != 0 && (c == m_cDelimiter1 || c == m_cDelimiter2)) {
            token = m_strText.substr(m_nPosition, i - m_nPosition);
            m_nPosition = i + 1;
            return true;
        }
    }
    token = m_strText.substr(m_nPosition);
    m_nPosition = m_strText.size();
    m_bTailPending = false;
    return true;
}
