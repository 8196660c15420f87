/*
 * Moves the code and message to and from a store as int "Err" and string "Message", and returns
 * false without any reading or writing when the store's mode does not match.
 */
#include "foundation/trelError.h"

#include "foundation/XMLStore.h"

trelError::trelError(int32_t code, trelString message) : m_nCode(code), m_strMessage(std::move(message)) {}

bool trelError::Write(XMLStore& store)
{
    if (!store.IsWriting())
        return false;
    store.WriteInt(u"Err", m_nCode);
    store.WriteString(u"Message", m_strMessage);
    return true;
}

bool trelError::Read(XMLStore& store)
{
    if (!store.IsReading())
        return false;
    int32_t code = store.ReadInt(u"Err");
    trelString message = store.ReadString(u"Message");
    m_nCode = code;
    m_strMessage = std::move(message);
    return true;
}

trelError trel_StoreError(const XMLStoreException& e)
{
    // Wraps the store's text under TREL_ERR_TRANSFER.
    return trelError(TREL_ERR_TRANSFER, e.GetMessage());
}
