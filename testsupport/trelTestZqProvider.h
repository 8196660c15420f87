#pragma once
// A CAD document-manager provider for tests: keeps documents, their
// properties, configurations (with their properties and preview stream
// names) and external references in memory, keyed by path without regard to
// case. An opened document works on a copy that SaveDocument stores back, so
// a change that is not saved is lost as in a real file.
//
// Any call can be made to fail on demand, by status or by exception
// (trelZqComError); calls are named as the interface names them
// ("CreateFactory", "OpenDocument", "SaveDocument", ...). The provider counts
// the objects it hands out: every object given out must be released.
//
// Install it with trelZqLibrary::SetProvider (trelTestZqScope does that for
// one test). Thread-safety: safe from any thread (one mutex).
#include "platform/trelZqLibrary.h"
#include "platform/trelZqPtr.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class trelTestZqProvider : public trelZqProvider {
public:
    struct Property {
        int32_t type = kZqPropText;
        trelString value;
    };
    // Properties keyed by folded name; the name as first written is kept.
    struct PropertyList {
        std::map<trelString, std::pair<trelString, Property>> byName;
        const Property* Find(trelStringView name) const;
        void Set(trelStringView name, Property value);
        bool Remove(trelStringView name);
    };
    struct Configuration {
        PropertyList properties;
        trelString previewStreamName;
    };
    struct Document {
        PropertyList properties;
        std::map<trelString, Configuration> configurations; // folded name
        std::vector<trelString> references;
        int32_t updateStamp = 0;
        int32_t version = 0;
        int32_t libraryKind = 0;
        int32_t openResult = 0;   // what OpenDocument answers for this file
        int32_t saveResult = 0;   // what SaveDocument answers
        bool hasExtension = true; // whether the interface query succeeds
        int saves = 0;            // successful saves so far
        Configuration& AddConfiguration(trelStringView name);
        const Configuration* FindConfiguration(trelStringView name) const;
    };

    trelTestZqProvider() = default;
    ~trelTestZqProvider() override = default;

    trelString Name() const override { return u"test"; }
    int32_t CreateFactory(trelZqFactory** factory) override;

    // Documents (a copy is handed out; Put stores one).
    Document& PutDocument(trelStringView path);
    Document& PutDocument(trelStringView path, Document document);
    bool HasDocument(trelStringView path) const;
    Document GetDocument(trelStringView path) const;

    // Failures: the nth call of the operation from now fails (times calls in
    // a row; 0 = every call), with the status, or by throwing
    // trelZqComError(status).
    void Fail(const std::string& operation, int32_t status = kZqFail, int nth = 1, int times = 1);
    void Throw(const std::string& operation, int32_t status = kZqFail, int nth = 1, int times = 1);
    void ClearFailures();

    // Objects handed out and not yet released, in all and by kind ("factory",
    // "application", "document", "extension", "configuration manager",
    // "configuration", "option").
    int LiveObjects() const;
    int LiveObjects(const std::string& kind) const;
    int CreatedObjects(const std::string& kind) const;
    // Every call made, in order ("OpenDocument", ...).
    std::vector<std::string> Calls() const;
    int CallCount(const std::string& operation) const;

    // Used by the provider's objects.
    int32_t Enter(const std::string& operation);
    void ObjectCreated(const std::string& kind);
    void ObjectReleased(const std::string& kind);
    std::recursive_mutex& Mutex() const { return m_mutex; }
    std::map<trelString, Document>& Store() { return m_documents; }

private:
    struct Rule {
        std::string operation;
        int32_t status;
        bool raise;
        int nth;
        int times;
        int seen = 0;
        int fired = 0;
    };
    mutable std::recursive_mutex m_mutex;
    std::map<trelString, Document> m_documents; // folded path
    std::vector<Rule> m_rules;
    std::map<std::string, int> m_live;
    std::map<std::string, int> m_created;
    std::vector<std::string> m_calls;
};

// Installs a provider for one scope and puts "unavailable" back after it.
class trelTestZqScope {
public:
    explicit trelTestZqScope(trelZqProvider* provider) { trelZqLibrary::SetProvider(provider); }
    ~trelTestZqScope() { trelZqLibrary::SetProvider(nullptr); }
    trelTestZqScope(const trelTestZqScope&) = delete;
    trelTestZqScope& operator=(const trelTestZqScope&) = delete;
};
