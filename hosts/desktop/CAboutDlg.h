#pragma once
// The about box (template 100): its caption, its lines of fixed text and
// its OK button. No fields of its own.
//
// Thread-safety: the main thread only, as the view.
#include "hosts/desktop/trelTerminalView.h"
#include "hosts/desktop/trelVaultResources.h"

class CAboutDlg {
public:
    static constexpr int IDD = 100;

    CAboutDlg(trelTerminalView& view, const trelVaultResources& resources) : m_view(view), m_resources(resources) {}
    // Shows the box over the view until OK, Escape or the view's end:
    // IDOK, IDCANCEL.
    int DoModal();

private:
    trelTerminalView& m_view;
    const trelVaultResources& m_resources;
};
