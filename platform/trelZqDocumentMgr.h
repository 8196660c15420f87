#pragma once
// The CAD document-manager library: reads and edits the CAD application's
// parts, assemblies and drawings without the application itself. The server
// reaches it through a factory, from which it obtains an application object;
// every other object comes from the application or from a document.
//
// No such library exists on this platform. These interfaces are what the
// server calls; a provider chosen at start-up (trelZqLibrary.h) supplies the
// factory. The default provider is "unavailable": its factory cannot be
// created, and every caller takes its documented fallback.
//
// Objects are reference counted: a pointer handed out through an out
// argument carries one reference, which the receiver gives back with
// Release (trelZqPtr does that). Every operation answers a status; a status
// below zero is a failure, and the out arguments are then left as they were
// (pointers stay null). A provider may also report a failure by throwing
// trelZqComError, as a library reached through generated wrappers does.
//
// Thread-safety: an object is used by one thread at a time; distinct objects
// may be used from different threads.
#include "platform/trelString.h"

#include <cstdint>
#include <vector>

// Statuses of the library.
inline constexpr int32_t kZqOk = 0;
inline constexpr int32_t kZqFalse = 1;
inline constexpr int32_t kZqFail = static_cast<int32_t>(0x80004005);               // unspecified failure
inline constexpr int32_t kZqNoInterface = static_cast<int32_t>(0x80004002);        // interface query refused
inline constexpr int32_t kZqClassNotRegistered = static_cast<int32_t>(0x80040154); // no factory

inline bool trel_ZqFailed(int32_t status)
{
    return status < 0;
}
inline bool trel_ZqSucceeded(int32_t status)
{
    return status >= 0;
}

// Document types passed to OpenDocument.
inline constexpr int32_t kZqDocPart = 1;
inline constexpr int32_t kZqDocAssembly = 2;
inline constexpr int32_t kZqDocDrawing = 3;

// Property type codes.
inline constexpr int32_t kZqPropText = 30;
inline constexpr int32_t kZqPropYesNo = 11;

// A failure reported by exception.
class trelZqComError {
public:
    explicit trelZqComError(int32_t status) : m_status(status) {}
    int32_t Error() const { return m_status; }

private:
    int32_t m_status;
};

// The system message text of a status ("Unspecified error" and the like).
trelString trel_ZqStatusText(int32_t status);

// Base of every library object.
class trelZqObject {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~trelZqObject() = default;
};

// Options of a reference search; carries nothing the server sets.
class trelZqReferenceSearchOption : public trelZqObject {};

class trelZqConfiguration : public trelZqObject {
public:
    // added: false when the property exists already.
    virtual int32_t AddConfigurationProperty(trelStringView name, int32_t type, trelStringView value, bool& added) = 0;
    // A failure means the property does not exist yet.
    virtual int32_t WriteConfigurationProperty(trelStringView name, trelStringView value) = 0;
    virtual int32_t RemoveConfigurationProperty(trelStringView name) = 0;
    // T: the configuration's counted preview stream is named T, its PNG
    // preview stream T followed by "PNG".
    virtual int32_t PreviewStreamName(trelString& name) = 0;
};

class trelZqConfigurationManager : public trelZqObject {
public:
    virtual int32_t OpenConfiguration(trelStringView name, trelZqConfiguration** configuration) = 0;
};

// The extended document interface, obtained from a document by
// trelZqDocument::QueryExtension.
class trelZqDocumentExtension : public trelZqObject {
public:
    // added: false when the property exists already.
    virtual int32_t AddDocumentProperty(trelStringView name, int32_t type, trelStringView value, bool& added) = 0;
    virtual int32_t WriteDocumentProperty(trelStringView name, trelStringView value) = 0;
    virtual int32_t ReadDocumentProperty(trelStringView name, int32_t& type, trelString& value) = 0;
};

class trelZqDocument : public trelZqObject {
public:
    // The interface query for the extended interface; a refusal is a failure
    // status (kZqNoInterface) and a null pointer.
    virtual int32_t QueryExtension(trelZqDocumentExtension** extension) = 0;

    virtual int32_t OpenConfigurationManager(trelZqConfigurationManager** manager) = 0;
    // references: one full path per external reference; left empty when the
    // document has none (the library's empty value).
    virtual int32_t ListExternalReferences(trelZqReferenceSearchOption* option,
                                           std::vector<trelString>& references) = 0;
    virtual int32_t ReplaceExternalReference(trelStringView oldPath, trelStringView newPath) = 0;
    virtual int32_t ReadUpdateStamp(int32_t& stamp) = 0;
    virtual int32_t ReadVersion(int32_t& version) = 0;
    // A kind above 0 marks a standard-library part.
    virtual int32_t GetLibraryKind(int32_t& kind) = 0;
    virtual int32_t SetLibraryKind(int32_t kind) = 0;
    // result: 0 when saved.
    virtual int32_t SaveDocument(int32_t& result) = 0;
    virtual int32_t CloseDocument() = 0;
};

class trelZqApplication : public trelZqObject {
public:
    // openResult: 0 when opened; the document may still be null.
    virtual int32_t OpenDocument(trelStringView path, int32_t docType, bool readOnly, trelZqDocument** document,
                                 int32_t& openResult) = 0;
    virtual int32_t NewReferenceSearchOption(trelZqReferenceSearchOption** option) = 0;
};

class trelZqFactory : public trelZqObject {
public:
    virtual int32_t CreateApplication(trelZqApplication** application) = 0;
};
