#pragma once
// The base of every record that writes and reads itself through a message
// store (XMLStore).
//
// Convention for every implementation: Write returns false and writes nothing
// when the store is not writing (IsWriting() false); Read returns false and
// reads nothing when the store is not reading. Otherwise they write or read
// the record's fields in one fixed order and return true. The field names
// given to the store are never stored, so a reader must read exactly the
// fields the writer wrote, in the same order. A message that is cut short or
// malformed makes the store throw XMLStoreException; records do not catch it
// unless they say so; those that do return false instead, so a false Read
// means the record is not whole and must not be acted on. Overrides repeat
// [[nodiscard]], since a call through the derived class sees only theirs.
class XMLStore;

class XMLObj {
public:
    virtual ~XMLObj() = default;
    [[nodiscard]] virtual bool Write(XMLStore& store) = 0;
    [[nodiscard]] virtual bool Read(XMLStore& store) = 0;

protected:
    XMLObj() = default;
    XMLObj(const XMLObj&) = default;
    XMLObj& operator=(const XMLObj&) = default;
};
