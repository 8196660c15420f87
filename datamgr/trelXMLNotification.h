#pragma once
// The notification document of one event, built and handed to the delivery
// (trelNotification). One object serves one event: construct it, call one
// notify method, let it go; a second notify method on the same object sends
// nothing and answers false.
//
// The document, after the serialiser's declaration:
//   <trelwise_notification>
//     <header type="<event>" timestamp="<local date and time>" server="<computer>"/>
//     <body><event attributes.../></body>
//   </trelwise_notification>
// (all on one line). Attributes keep the order given below.
//
// Nothing here fails the operation that notifies: every method answers
// false when notifications are off (the vault setting AllowNotifications,
// or the event's registry flag), when a required text is missing (nullopt;
// an empty text is not missing), or when the document cannot be built. The
// delivery's own result does not change the answer.
//
// Thread-safety: one object per thread.
#include "platform/trelString.h"
#include "platform/trelXmlDocument.h"

#include <cstdint>
#include <memory>
#include <optional>

// A text that may be missing.
using trelOptText = std::optional<trelStringView>;

class trelXMLNotification {
public:
    trelXMLNotification();
    virtual ~trelXMLNotification();
    trelXMLNotification(const trelXMLNotification&) = delete;
    trelXMLNotification& operator=(const trelXMLNotification&) = delete;

    [[nodiscard]] bool NotifyCheckIn(trelOptText document, trelOptText revision, trelOptText project, trelOptText user,
                                     trelOptText status, bool isNew);
    [[nodiscard]] bool NotifyMoveDoc(trelOptText document, trelOptText user, trelOptText source,
                                     trelOptText destination);
    [[nodiscard]] bool NotifyDeleteDoc(trelOptText document, trelOptText project, trelOptText user);
    [[nodiscard]] bool NotifyReleaseOwnership(trelOptText document, trelOptText project, trelOptText previousOwner,
                                              trelOptText user);
    [[nodiscard]] bool NotifyTakeOwnership(trelOptText document, trelOptText project, trelOptText previousOwner,
                                           trelOptText newOwner, trelOptText user);
    [[nodiscard]] bool NotifyCreateProject(trelOptText project, trelOptText user);
    [[nodiscard]] bool NotifyDeleteProject(trelOptText project, trelOptText user);
    [[nodiscard]] bool NotifyModifyProject(trelOptText project, trelOptText user);
    [[nodiscard]] bool NotifyChangeDocStatus(trelOptText document, trelOptText previousProject, trelOptText newProject,
                                             trelOptText user, trelOptText revision, trelOptText previousValue,
                                             trelOptText newValue);
    [[nodiscard]] bool NotifyRenameDocument(trelOptText previousDocument, trelOptText newDocument, trelOptText project,
                                            trelOptText user);
    [[nodiscard]] bool NotifyOpenDocument(trelOptText document, trelOptText revision, trelOptText project,
                                          trelOptText user);
    [[nodiscard]] bool NotifyBumpRevision(trelOptText document, trelOptText previousRevision, trelOptText newRevision,
                                          trelOptText project, trelOptText user);
    [[nodiscard]] bool NotifyModifyCustomProperty(trelOptText document, trelOptText revision, trelOptText configuration,
                                                  trelOptText project, trelOptText propertyName,
                                                  trelOptText previousValue, trelOptText newValue, trelOptText user,
                                                  bool userChange);
    [[nodiscard]] bool NotifyDetailedModifyProject(trelOptText project, trelOptText user, bool permissionsChanged,
                                                   trelOptText previousDescription, trelOptText newDescription,
                                                   trelOptText previousParent, trelOptText newParent,
                                                   trelOptText copiedFrom);

    // The event element under a fresh root and header; null when this
    // object built its document already. Throws the skip signal when
    // notifications are off for the event.
    trelXmlDocument::Element* BuildDocument(trelStringView eventName);
    // The header appended to the root: type, timestamp, server.
    trelXmlDocument::Element* BuildHeader(trelStringView eventName);
    // Hands the document to the delivery; its answer (1 sent, 0 refused).
    [[nodiscard]] int Send();

    // The label of the built document (its event name).
    const trelString& GetLabel() const { return m_strLabel; }
    // The document's text (what Send delivers); empty before it is built.
    trelString GetText() const;

    // The clock of the time stamps, seconds since 1970 (nullptr: the
    // system clock).
    using Clock = int64_t (*)();
    static void SetClockForTest(Clock clock);

private:
    struct Attribute {
        const char16_t* name;
        trelStringView value;
    };
    // The shared steps of every notify method.
    [[nodiscard]] bool Notify(trelStringView eventName, std::initializer_list<trelOptText> required,
                              std::initializer_list<Attribute> attributes);

    bool m_bAllowed = false;
    bool m_bBuilt = false;
    std::unique_ptr<trelXmlDocument> m_pDocument;
    trelXmlDocument::Element* m_pRoot = nullptr; // owned by the document
    trelString m_strLabel;
};
