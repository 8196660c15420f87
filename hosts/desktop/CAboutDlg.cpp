/*
 * Runs the about box as a terminal box. Its caption, fixed lines and OK button come from template
 * IDD's resources, and any end other than OK comes back as IDCANCEL.
 */
#include "hosts/desktop/CAboutDlg.h"

#include "hosts/desktop/trelTerminalBox.h"
#include "platform/trelMessageBox.h"

int CAboutDlg::DoModal()
{
    trelTerminalBox box;
    box.caption = m_resources.Caption(IDD);
    box.lines = m_resources.Static(IDD);
    box.buttons = {{IDOK, m_resources.Control(IDD, IDOK)}};
    const int result = box.Run(m_view, IDCANCEL);
    return result == IDOK ? IDOK : IDCANCEL;
}
