/*
 * Implements the objects of the in-memory test provider. A factory makes an application, the
 * application opens a stored document as a copy, and that document hands out an extension, a
 * configuration manager and configurations, all editing the one copy through a shared OpenState.
 * Each interface operation first passes through Enter, which logs it and may fail or throw by the
 * provider's rules; those that read or change data then take the provider's recursive mutex. Each
 * object reports its creation and final release, so tests can count what is still alive.
 * SaveDocument is the only object call that writes an open copy back to the store.
 */
#include "testsupport/trelTestZqProvider.h"

#include "platform/trelCaseFold.h"

#include <atomic>
#include <memory>

namespace {

using Provider = trelTestZqProvider;

// Reference counting shared by every object; tells the provider when the
// object is made and when its last reference goes.
template <typename Interface>
class Counted : public Interface {
public:
    // The count starts at 1, which is the reference the creator hands out; the provider learns of
    // the object as soon as it is built.
    Counted(Provider& provider, const char* kind) : m_provider(provider), m_kind(kind)
    {
        m_provider.ObjectCreated(m_kind);
    }
    uint32_t AddRef() override { return ++m_refs; }
    // The provider is told before the object deletes itself, so the live count for its kind falls
    // exactly when the last reference goes.
    uint32_t Release() override
    {
        uint32_t left = --m_refs;
        if (left == 0) {
            m_provider.ObjectReleased(m_kind);
            delete this;
        }
        return left;
    }

protected:
    ~Counted() override = default;
    Provider& m_provider;

private:
    // Kind name passed to ObjectCreated and ObjectReleased; every caller passes a string literal,
    // so the pointer outlives the object.
    const char* m_kind;
    std::atomic<uint32_t> m_refs{1};
};

// Hands a new object with one reference to an out pointer.
template <typename Interface, typename Object>
void HandOut(Interface** out, Object* object)
{
    *out = object;
}

// A search option with no operations of its own; it is counted and released like the rest, and
// ListExternalReferences ignores it.
class TestOption final : public Counted<trelZqReferenceSearchOption> {
public:
    explicit TestOption(Provider& p) : Counted(p, "option") {}
};

// The open document's working copy, shared by the document, its extension,
// configuration manager and configurations.
struct OpenState {
    // Folded path of the stored document, used by SaveDocument to find the entry to replace.
    trelString key;
    // OpenDocument sets this from the caller's flag; a read-only copy is never saved back.
    bool readOnly = true;
    // Copy of the stored entry taken at open time; edits land here and reach the store only on a
    // successful save, and later changes to the store are not seen.
    Provider::Document copy;
};

class TestConfiguration final : public Counted<trelZqConfiguration> {
public:
    // Shares the open document's state, so properties changed here are saved by that document's
    // SaveDocument; the key is the folded name that OpenConfiguration found.
    TestConfiguration(Provider& p, std::shared_ptr<OpenState> state, trelString key)
        : Counted(p, "configuration"), m_state(std::move(state)), m_key(std::move(key))
    {
    }
    // A property already there, compared without case, keeps its value and sets added to false;
    // the call still returns kZqOk.
    int32_t AddConfigurationProperty(trelStringView name, int32_t type, trelStringView value, bool& added) override
    {
        if (int32_t s = m_provider.Enter("AddConfigurationProperty"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        auto& props = Config().properties;
        added = props.Find(name) == nullptr;
        if (added)
            props.Set(name, {type, trelString(value)});
        return kZqOk;
    }
    int32_t WriteConfigurationProperty(trelStringView name, trelStringView value) override
    {
        if (int32_t s = m_provider.Enter("WriteConfigurationProperty"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        auto& props = Config().properties;
        // Only an existing property can be written: its type is kept and only the value changes,
        // and an unknown name fails with kZqFail.
        const auto* old = props.Find(name);
        if (!old)
            return kZqFail;
        props.Set(name, {old->type, trelString(value)});
        return kZqOk;
    }
    int32_t RemoveConfigurationProperty(trelStringView name) override
    {
        if (int32_t s = m_provider.Enter("RemoveConfigurationProperty"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        // Removing a name that is not there still succeeds, because the result of Remove is
        // dropped.
        Config().properties.Remove(name);
        return kZqOk;
    }
    int32_t PreviewStreamName(trelString& name) override
    {
        if (int32_t s = m_provider.Enter("PreviewStreamName"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        name = Config().previewStreamName;
        return kZqOk;
    }

private:
    Provider::Configuration& Config() { return m_state->copy.configurations[m_key]; }
    std::shared_ptr<OpenState> m_state;
    trelString m_key;
};

class TestConfigurationManager final : public Counted<trelZqConfigurationManager> {
public:
    TestConfigurationManager(Provider& p, std::shared_ptr<OpenState> state)
        : Counted(p, "configuration manager"), m_state(std::move(state))
    {
    }
    int32_t OpenConfiguration(trelStringView name, trelZqConfiguration** configuration) override
    {
        // The out pointer is checked and cleared before Enter, so a null pointer fails without
        // being logged, and a failing call leaves null behind.
        if (!configuration)
            return kZqFail;
        *configuration = nullptr;
        if (int32_t s = m_provider.Enter("OpenConfiguration"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        // Names match without case: "Default" and "DEFAULT" find the same configuration.
        trelString key = trel_FoldCase(name);
        if (!m_state->copy.configurations.count(key))
            return kZqFail;
        HandOut(configuration, new TestConfiguration(m_provider, m_state, key));
        return kZqOk;
    }

private:
    std::shared_ptr<OpenState> m_state;
};

class TestExtension final : public Counted<trelZqDocumentExtension> {
public:
    TestExtension(Provider& p, std::shared_ptr<OpenState> state) : Counted(p, "extension"), m_state(std::move(state)) {}
    int32_t AddDocumentProperty(trelStringView name, int32_t type, trelStringView value, bool& added) override
    {
        if (int32_t s = m_provider.Enter("AddDocumentProperty"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        auto& props = m_state->copy.properties;
        // A name already in the document's list, in any case, gives added false and keeps its
        // stored value.
        added = props.Find(name) == nullptr;
        if (added)
            props.Set(name, {type, trelString(value)});
        return kZqOk;
    }
    int32_t WriteDocumentProperty(trelStringView name, trelStringView value) override
    {
        if (int32_t s = m_provider.Enter("WriteDocumentProperty"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        auto& props = m_state->copy.properties;
        const auto* old = props.Find(name);
        if (!old)
            return kZqFail;
        props.Set(name, {old->type, trelString(value)});
        return kZqOk;
    }
    int32_t ReadDocumentProperty(trelStringView name, int32_t& type, trelString& value) override
    {
        if (int32_t s = m_provider.Enter("ReadDocumentProperty"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        const auto* p = m_state->copy.properties.Find(name);
        // A missing name fails with kZqFail and leaves type and value untouched.
        if (!p)
            return kZqFail;
        type = p->type;
        value = p->value;
        return kZqOk;
    }

private:
    std::shared_ptr<OpenState> m_state;
};

class TestDocument final : public Counted<trelZqDocument> {
public:
    TestDocument(Provider& p, std::shared_ptr<OpenState> state) : Counted(p, "document"), m_state(std::move(state)) {}

    int32_t QueryExtension(trelZqDocumentExtension** extension) override
    {
        if (!extension)
            return kZqFail;
        *extension = nullptr;
        if (int32_t s = m_provider.Enter("QueryExtension"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        // The flag comes from the copy taken at open; when it is false, the caller gets
        // kZqNoInterface and a null pointer.
        if (!m_state->copy.hasExtension)
            return kZqNoInterface;
        HandOut(extension, new TestExtension(m_provider, m_state));
        return kZqOk;
    }
    int32_t OpenConfigurationManager(trelZqConfigurationManager** manager) override
    {
        if (!manager)
            return kZqFail;
        *manager = nullptr;
        if (int32_t s = m_provider.Enter("OpenConfigurationManager"); s < 0)
            return s;
        // No lock is needed: it only builds an object, and ObjectCreated locks on its own. Whether
        // a configuration exists is checked later by OpenConfiguration.
        HandOut(manager, new TestConfigurationManager(m_provider, m_state));
        return kZqOk;
    }
    int32_t ListExternalReferences(trelZqReferenceSearchOption*, std::vector<trelString>& references) override
    {
        if (int32_t s = m_provider.Enter("ListExternalReferences"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        // The search option is ignored; the whole reference list of the copy is returned.
        references = m_state->copy.references;
        return kZqOk;
    }
    int32_t ReplaceExternalReference(trelStringView oldPath, trelStringView newPath) override
    {
        if (int32_t s = m_provider.Enter("ReplaceExternalReference"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        // Every entry equal to oldPath is replaced by exact comparison; with no match the call
        // still returns kZqOk.
        for (auto& ref : m_state->copy.references)
            if (ref == oldPath)
                ref = trelString(newPath);
        return kZqOk;
    }
    int32_t ReadUpdateStamp(int32_t& stamp) override
    {
        if (int32_t s = m_provider.Enter("ReadUpdateStamp"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        stamp = m_state->copy.updateStamp;
        return kZqOk;
    }
    int32_t ReadVersion(int32_t& version) override
    {
        if (int32_t s = m_provider.Enter("ReadVersion"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        version = m_state->copy.version;
        return kZqOk;
    }
    int32_t GetLibraryKind(int32_t& kind) override
    {
        if (int32_t s = m_provider.Enter("GetLibraryKind"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        kind = m_state->copy.libraryKind;
        return kZqOk;
    }
    int32_t SetLibraryKind(int32_t kind) override
    {
        if (int32_t s = m_provider.Enter("SetLibraryKind"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        m_state->copy.libraryKind = kind;
        return kZqOk;
    }
    int32_t SaveDocument(int32_t& result) override
    {
        if (int32_t s = m_provider.Enter("SaveDocument"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        auto& store = m_provider.Store();
        auto it = store.find(m_state->key);
        // A read-only open, or a key no longer in the store, reports result 1 without writing, and
        // the status is still kZqOk.
        if (m_state->readOnly || it == store.end()) {
            result = 1;
            return kZqOk;
        }
        // Otherwise the stored saveResult is the answer, and only 0 writes the copy back.
        result = it->second.saveResult;
        if (result == 0) {
            // The count comes from the store and is written to both: a document stored with saves
            // 0 and saved twice through one open holds 1, then 2, in each. The assignment replaces
            // the whole entry, openResult and saveResult included.
            int saves = it->second.saves + 1;
            it->second = m_state->copy;
            it->second.saves = saves;
            m_state->copy.saves = saves;
        }
        return kZqOk;
    }
    // Only logs the call and applies failure rules; the object and its state live on until the
    // last Release.
    int32_t CloseDocument() override { return m_provider.Enter("CloseDocument"); }

private:
    std::shared_ptr<OpenState> m_state;
};

class TestApplication final : public Counted<trelZqApplication> {
public:
    explicit TestApplication(Provider& p) : Counted(p, "application") {}
    int32_t OpenDocument(trelStringView path, int32_t, bool readOnly, trelZqDocument** document,
                         int32_t& openResult) override
    {
        if (!document)
            return kZqFail;
        *document = nullptr;
        if (int32_t s = m_provider.Enter("OpenDocument"); s < 0)
            return s;
        std::lock_guard lock(m_provider.Mutex());
        auto state = std::make_shared<OpenState>();
        // The path is folded, so any spelling of a stored path opens it.
        state->key = trel_FoldCase(path);
        auto it = m_provider.Store().find(state->key);
        if (it == m_provider.Store().end()) {
            // The call itself succeeds; the outcome is in openResult, and no document is handed
            // out.
            openResult = 2; // file not found
            return kZqOk;
        }
        // A stored nonzero openResult, such as 5, is passed through the same way, with no
        // document.
        openResult = it->second.openResult;
        if (openResult != 0)
            return kZqOk;
        state->readOnly = readOnly;
        // Each open gets its own copy, so two opens of one path edit separate copies.
        state->copy = it->second;
        HandOut(document, new TestDocument(m_provider, state));
        return kZqOk;
    }
    int32_t NewReferenceSearchOption(trelZqReferenceSearchOption** option) override
    {
        if (!option)
            return kZqFail;
        *option = nullptr;
        if (int32_t s = m_provider.Enter("NewReferenceSearchOption"); s < 0)
            return s;
        HandOut(option, new TestOption(m_provider));
        return kZqOk;
    }
};

class TestFactory final : public Counted<trelZqFactory> {
public:
    explicit TestFactory(Provider& p) : Counted(p, "factory") {}
    int32_t CreateApplication(trelZqApplication** application) override
    {
        if (!application)
            return kZqFail;
        *application = nullptr;
        if (int32_t s = m_provider.Enter("CreateApplication"); s < 0)
            return s;
        HandOut(application, new TestApplication(m_provider));
        return kZqOk;
    }
};

} // namespace

const trelTestZqProvider::Property* trelTestZqProvider::PropertyList::Find(trelStringView name) const
{
    auto it = byName.find(trel_FoldCase(name));
    // The pointer is into the map and gives the entry's Property, not its stored spelling.
    return it == byName.end() ? nullptr : &it->second.second;
}

void trelTestZqProvider::PropertyList::Set(trelStringView name, Property value)
{
    // operator[] makes an empty slot for a new folded name, and the spelling is recorded only
    // then. Set("LibraryDocument") followed by Set("librarydocument") keeps the first spelling and
    // the second value.
    auto& slot = byName[trel_FoldCase(name)];
    if (slot.first.empty())
        slot.first = trelString(name);
    slot.second = std::move(value);
}

bool trelTestZqProvider::PropertyList::Remove(trelStringView name)
{
    // True only when a property with that folded name was there.
    return byName.erase(trel_FoldCase(name)) > 0;
}

trelTestZqProvider::Configuration& trelTestZqProvider::Document::AddConfiguration(trelStringView name)
{
    // Returns the existing configuration for any spelling of the name, or adds an empty one.
    return configurations[trel_FoldCase(name)];
}

const trelTestZqProvider::Configuration* trelTestZqProvider::Document::FindConfiguration(trelStringView name) const
{
    auto it = configurations.find(trel_FoldCase(name));
    return it == configurations.end() ? nullptr : &it->second;
}

int32_t trelTestZqProvider::CreateFactory(trelZqFactory** factory)
{
    if (!factory)
        return kZqFail;
    *factory = nullptr;
    if (int32_t s = Enter("CreateFactory"); s < 0)
        return s;
    *factory = new TestFactory(*this);
    return kZqOk;
}

trelTestZqProvider::Document& trelTestZqProvider::PutDocument(trelStringView path)
{
    return PutDocument(path, Document());
}

trelTestZqProvider::Document& trelTestZqProvider::PutDocument(trelStringView path, Document document)
{
    std::lock_guard lock(m_mutex);
    // Replaces the whole entry for the folded path and returns it, so a test can set fields such
    // as hasExtension or openResult in place.
    auto& slot = m_documents[trel_FoldCase(path)];
    slot = std::move(document);
    return slot;
}

bool trelTestZqProvider::HasDocument(trelStringView path) const
{
    std::lock_guard lock(m_mutex);
    return m_documents.count(trel_FoldCase(path)) > 0;
}

trelTestZqProvider::Document trelTestZqProvider::GetDocument(trelStringView path) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_documents.find(trel_FoldCase(path));
    // A missing path gives a default Document rather than an error.
    return it == m_documents.end() ? Document() : it->second;
}

void trelTestZqProvider::Fail(const std::string& operation, int32_t status, int nth, int times)
{
    std::lock_guard lock(m_mutex);
    // Rules are appended, and Enter checks them in this order.
    m_rules.push_back(Rule{operation, status, false, nth, times});
}

void trelTestZqProvider::Throw(const std::string& operation, int32_t status, int nth, int times)
{
    std::lock_guard lock(m_mutex);
    m_rules.push_back(Rule{operation, status, true, nth, times});
}

void trelTestZqProvider::ClearFailures()
{
    std::lock_guard lock(m_mutex);
    // Drops every rule with its counters; the call log and object counts stay.
    m_rules.clear();
}

int32_t trelTestZqProvider::Enter(const std::string& operation)
{
    // When no rule fires, the call succeeds with kZqOk.
    int32_t status = kZqOk;
    bool raise = false;
    {
        std::lock_guard lock(m_mutex);
        // The call is logged before the rules are checked, so failed and thrown calls still show
        // in Calls and CallCount.
        m_calls.push_back(operation);
        for (Rule& rule : m_rules) {
            if (rule.operation != operation)
                continue;
            // Each rule for this operation, up to and including the one that fires, counts the
            // call. A rule fires once seen reaches nth, and keeps firing while fired is below
            // times; times 0 never stops it. With nth 2 and times 1, call 1 passes, call 2 fires,
            // and call 3 passes because fired is already 1.
            ++rule.seen;
            if (rule.seen < rule.nth || (rule.times != 0 && rule.fired >= rule.times))
                continue;
            ++rule.fired;
            status = rule.status;
            raise = rule.raise;
            break;
        }
    }
    // The exception is thrown after the lock's block has ended, so the mutex is not held while it
    // propagates.
    if (raise)
        throw trelZqComError(status);
    return status;
}

void trelTestZqProvider::ObjectCreated(const std::string& kind)
{
    std::lock_guard lock(m_mutex);
    ++m_live[kind];
    // created only grows while live falls on release, so created minus live is the number of that
    // kind already released.
    ++m_created[kind];
}

void trelTestZqProvider::ObjectReleased(const std::string& kind)
{
    std::lock_guard lock(m_mutex);
    --m_live[kind];
}

int trelTestZqProvider::LiveObjects() const
{
    std::lock_guard lock(m_mutex);
    int total = 0;
    // The sum over all kinds; 0 at the end of a test means every object handed out was released.
    for (const auto& [kind, count] : m_live)
        total += count;
    return total;
}

int trelTestZqProvider::LiveObjects(const std::string& kind) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_live.find(kind);
    return it == m_live.end() ? 0 : it->second;
}

int trelTestZqProvider::CreatedObjects(const std::string& kind) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_created.find(kind);
    return it == m_created.end() ? 0 : it->second;
}

std::vector<std::string> trelTestZqProvider::Calls() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy of the log, so it can be kept while calls continue.
    return m_calls;
}

int trelTestZqProvider::CallCount(const std::string& operation) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    // Counts exact matches of the operation name.
    for (const auto& call : m_calls)
        n += call == operation;
    return n;
}
