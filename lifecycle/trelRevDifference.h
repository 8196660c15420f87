#pragma once
// What differs between two revision labels, as the revision scheme compares
// them.
class trelRevDifference {
public:
    trelRevDifference() = default;
    virtual ~trelRevDifference() = default;
    trelRevDifference(const trelRevDifference&) = default;
    trelRevDifference& operator=(const trelRevDifference&) = default;

    bool m_bPrimaryChanged = false;
    bool m_bSecondaryChanged = false;
    bool m_bTertiaryChanged = false;
    // Exactly one of the two labels is a working copy.
    bool m_bWorkingCopyChanged = false;
    // Left true by the stock scheme; the sequential scheme clears it.
    bool m_bSchemeMarker = true;
    bool m_bSecondIsWorkingCopy = false;
};
