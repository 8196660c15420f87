/*
 * Takes the project name from the text; an empty text is refused with an invalid-input error and
 * the project is kept.
 */
#include "lifecycle/trelStatusRuleMoveToProject.h"

trelError trelStatusRuleMoveToProject::FromString(trelStringView text)
{
    if (text.empty())
        return trelError(TREL_ERR_INVALID_INPUT, u"trelStatusRuleMoveToProject() -- Empty project not supported.");
    m_strProject.assign(text);
    return trelError(TREL_ERR_SUCCESS);
}
