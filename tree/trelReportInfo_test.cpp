// Reports over a generated vault, checked against the tree its model
// predicts; the error codes, the filters, loops and a stop from a second
// request thread.
#include "datamgr/trelDataManager.h"
#include "foundation/XMLStore.h"
#include "foundation/trelCriticalSectionToken.h"
#include "foundation/trelStringSet.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"
#include "records/trelPropertyEntry.h"
#include "records/trelReportItem.h"
#include "records/trelRequestReport.h"
#include "records/trelResponseReportInfo.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestVaultGenerator.h"
#include "tree/trelFilterFactory.h"
#include "tree/trelHiddenNoAccessProjectFilter.h"
#include "tree/trelMemTreeManager.h"
#include "tree/trelProjectExclusionFilter.h"
#include "tree/trelReportInfo.h"
#include "tree/trelTreeItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace {

// Narrows each code unit to a char, so the rendered strings compare as expected only for text
// whose characters each fit in one byte.
std::string Ascii(trelStringView text)
{
    return std::string(text.begin(), text.end());
}

// Test fixture holding a model, the temporary vault written from it, an object manager and a
// memory tree. Start must run before any Report call, and TearDown restores the previous tree
// instance and uninstalls the manager only if Start got as far as installing them.
class ReportVault : public ::testing::Test {
protected:
    // Writes the model's vault and starts the managers on it.
    void Start(const trelTestVaultShape& shape, const std::function<void(trelTestVaultModel&)>& edit = {})
    {
        // The edit hook runs before the vault is written, so whatever it changes in the model is
        // also what lands on disk and what the expectations read back.
        m_model = trel_MakeTestVaultModel(shape);
        if (edit)
            edit(m_model);
        ASSERT_TRUE(trel_WriteTestVault(m_model, m_vault.Root()));
        ASSERT_TRUE(trel_InstallObjectManager(&m_om));
        // SetInstance hands back the instance it replaces, and TearDown puts that one back.
        m_previous = trelMemTreeManager::SetInstance(&m_tree);
        // Set before Init, so a failing Init is still undone by TearDown.
        m_installed = true;
        ASSERT_TRUE(m_om.Init(false));
    }
    void TearDown() override
    {
        // Start failed before the swap, so there is nothing to restore.
        if (!m_installed)
            return;
        // Undone in reverse order of Start: the tree instance first, then the object manager.
        trelMemTreeManager::SetInstance(m_previous);
        trel_UninstallObjectManager(&m_om);
    }

    // A fresh data manager serves each request. The caller owns the response through the returned
    // pointer, and the user defaults to "ann".
    std::unique_ptr<trelResponseReportInfo> Report(trelRequestReport& request, trelStringView user = u"ann")
    {
        trelDataManager dm;
        return std::unique_ptr<trelResponseReportInfo>(dm.GetReportInfo(request, user));
    }

    // One line per item, depth first, children in name order (the order of
    // the memory tree's collation is checked separately).
    static void Render(trelReportItem& item, int depth, std::string& out)
    {
        out += std::string(static_cast<size_t>(depth) * 2, ' ');
        out += Ascii(item.GetName()) + "|" + Ascii(item.GetRevision()) + "|" + std::to_string(item.GetType()) + "|" +
               std::to_string(item.GetQuantity()) + "|" + Ascii(item.GetActiveConfig()) + "|" +
               Ascii(item.GetConfigs()) + "|";
        // The property cursor is reset first, so the walk starts at the first entry whatever an
        // earlier walk of this item left.
        item.GetProperties().ResetCursor();
        while (trelPropertyEntry* p = item.GetProperties().GetNext())
            out += Ascii(p->GetLabel()) + "=" + Ascii(p->GetValue()) + ";";
        out += "\n";
        // Each child subtree is rendered into its own string so whole subtrees can be sorted.
        // Sorting the text orders them by their first line, which starts with the name.
        std::vector<std::string> children;
        for (int i = 0; i < item.GetChildCount(); ++i) {
            std::string text;
            Render(*item.GetChild(i), depth + 1, text);
            children.push_back(text);
        }
        std::sort(children.begin(), children.end());
        for (const std::string& child : children)
            out += child;
    }

    // What the report of a document (latest mode, as in project reports)
    // holds, from the model: requested properties, drawings and other
    // documents that use it, and what a model references, per configuration.
    void Expect(size_t index, const trelString& configuration, int quantity, int depth, std::string& out)
    {
        const trelGenDocument& doc = m_model.documents[index];
        out += std::string(static_cast<size_t>(depth) * 2, ' ');
        trelString configs;
        // Joins every configuration with "; ": {"Default", "Blue"} gives "Default; Blue".
        for (const trelString& c : doc.configurations)
            configs += (configs.empty() ? u"" : u"; ") + c;
        out += Ascii(doc.name) + "|" + Ascii(doc.LatestRevision()) + "|1|" + std::to_string(quantity) + "|" +
               Ascii(configuration) + "|" + Ascii(configs) + "|";
        // Each property under the label it is stored with.
        for (const trelString& name : m_properties) {
            // A requested name that matches neither Description nor a custom property keeps its
            // own spelling and an empty value, and renders as "name=;".
            trelString label = name, value;
            if (trel_EqualsNoCase(name, u"Description")) {
                label = u"Description";
                value = configuration.empty() ? doc.description
                                              : trelTestVaultModel::ConfigurationDescription(doc, configuration);
            }
            // Matching ignores case, but the label takes the model's spelling. A request for
            // "vendor" is therefore rendered under the custom property name as the model stores
            // it.
            for (size_t c = 0; c < m_model.customProperties.size(); ++c)
                if (trel_EqualsNoCase(name, m_model.customProperties[c])) {
                    label = m_model.customProperties[c];
                    value = doc.customValues[c];
                }
            out += Ascii(label) + "=" + Ascii(value) + ";";
        }
        out += "\n";
        std::vector<std::string> children;
        // A set, so a source linked to this document more than once yields one child.
        std::set<size_t> users;
        for (size_t link : doc.whereUsed) {
            const trelGenLink& l = m_model.links[link];
            // Models that use this document are not listed below it. Only drawings and other
            // non-model users are.
            if (m_model.documents[l.source].IsModel())
                continue;
            // From the where-used table when the link is this
            // configuration's; from the memory tree otherwise.
            users.insert(l.source);
        }
        for (size_t source : users) {
            std::string text;
            Expect(source, trelString(), 1, depth + 1, text);
            children.push_back(text);
        }
        if (doc.IsModel()) {
            for (size_t link : doc.references) {
                const trelGenLink& l = m_model.links[link];
                // Only the links of the requested configuration count. A top-level call passes an
                // empty configuration and so takes the links whose source configuration is empty.
                if (l.sourceConfiguration != configuration)
                    continue;
                std::string text;
                Expect(l.target, l.targetConfiguration, l.quantity, depth + 1, text);
                children.push_back(text);
            }
        }
        std::sort(children.begin(), children.end());
        for (const std::string& child : children)
            out += child;
    }

    // Expected text of a project item: "name||2|0|||", which is type 2 with quantity 0 and no
    // properties. Its children are its sub-projects, built recursively, and the documents at depth
    // 0 of its tree rows, each built with no configuration.
    void ExpectProject(size_t index, int depth, std::string& out)
    {
        const trelGenProject& project = m_model.projects[index];
        // Project lines carry no property pairs, even though the report requests properties.
        out += std::string(static_cast<size_t>(depth) * 2, ' ') + Ascii(project.name) + "||2|0|||\n";
        std::vector<std::string> children;
        for (size_t child : project.children) {
            std::string text;
            ExpectProject(child, depth + 1, text);
            children.push_back(text);
        }
        for (const trelGenTreeRow& row : project.tree) {
            if (row.depth != 0)
                continue;
            std::string text;
            Expect(row.document, trelString(), 1, depth + 1, text);
            children.push_back(text);
        }
        std::sort(children.begin(), children.end());
        for (const std::string& child : children)
            out += child;
    }

    // The generated vault's description, the source of every expected string.
    trelTestVaultModel m_model;
    trelTempVault m_vault;
    trelObjectManager m_om;
    trelMemTreeManager m_tree;
    trelMemTreeManager* m_previous = nullptr;
    bool m_installed = false;
    // Properties that tests request. The lowercase "vendor" checks that requested names match
    // stored labels regardless of letter case.
    trelStringArray m_properties{u"Description", u"Material", u"vendor"};
};

// Shape used by most tests: 160 documents under 2 top-level projects, each with 2 sub-projects one
// level deep.
trelTestVaultShape SmallSpec()
{
    trelTestVaultShape shape;
    shape.documents = 160;
    shape.topProjects = 2;
    shape.subProjects = 2;
    shape.subProjectDepth = 1;
    return shape;
}

TEST_F(ReportVault, VaultAndProjectReportsHoldWhatTheModelPredicts)
{
    // Item type 3 asks for the whole vault, whose root renders as "vault||3|0|||" with the
    // top-level projects below it.
    Start(SmallSpec());
    trelRequestReport request;
    request.SetItem(u"vault", u"", u"");
    request.SetItemType(3);
    for (const trelString& name : m_properties)
        request.AddItem(name);
    auto response = Report(request);
    ASSERT_EQ(response->GetErrorCode(), 0);

    std::string expected = "vault||3|0|||\n";
    std::vector<std::string> projects;
    // Only projects at depth 0 sit directly under the vault. Deeper ones come in through
    // ExpectProject's recursion.
    for (size_t p = 0; p < m_model.projects.size(); ++p) {
        if (m_model.projects[p].depth != 0)
            continue;
        std::string text;
        ExpectProject(p, 1, text);
        projects.push_back(text);
    }
    std::sort(projects.begin(), projects.end());
    for (const std::string& text : projects)
        expected += text;
    std::string actual;
    Render(response->GetReportItem(), 0, actual);
    EXPECT_EQ(actual, expected);

    // A project report is that project's part of the vault report.
    trelRequestReport projectRequest;
    projectRequest.SetItem(m_model.projects[0].name, u"", u"");
    for (const trelString& name : m_properties)
        projectRequest.AddItem(name);
    auto project = Report(projectRequest);
    ASSERT_EQ(project->GetErrorCode(), 0);
    std::string projectExpected, projectActual;
    // Built at depth 0, because the project is the root of its own report.
    ExpectProject(0, 0, projectExpected);
    Render(project->GetReportItem(), 0, projectActual);
    EXPECT_EQ(projectActual, projectExpected);
}

TEST_F(ReportVault, RangeTakesTheSixthToTenthChildrenOfTheFirstLevelOnly)
{
    Start(SmallSpec());
    const trelString project = m_model.projects[0].name;
    std::vector<trelString> children;
    {
        trelMemTreeItemList list;
        m_tree.FindItem(project)->GetChildren(list);
        for (trelMemTreeItem* item : list)
            children.push_back(item->GetName());
    }
    // The range 5..9 and the later cases need at least 12 first-level children to be meaningful.
    ASSERT_GE(children.size(), 12u);
    trelRequestReport request;
    request.SetItem(project, u"", u"");
    // Start and end are zero-based and inclusive: 5..9 gives 5 children, indices 5 to 9.
    request.SetRange(5, 9);
    auto ranged = Report(request);
    ASSERT_EQ(ranged->GetErrorCode(), 0);
    trelReportItem& root = ranged->GetReportItem();
    ASSERT_EQ(root.GetChildCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(root.GetChild(i)->GetName(), children[static_cast<size_t>(5 + i)]);

    // Deeper levels are complete: each ranged child is what the full report
    // holds for it.
    trelRequestReport full;
    full.SetItem(project, u"", u"");
    auto whole = Report(full);
    for (int i = 0; i < 5; ++i) {
        std::string a, b;
        Render(*root.GetChild(i), 0, a);
        // The same subtree rendered from the unranged report at the same position, 5 + i.
        Render(*whole->GetReportItem().GetChild(5 + i), 0, b);
        EXPECT_EQ(a, b);
    }

    // Ranges outside the children fall back to the whole list.
    for (auto [start, end] : std::vector<std::pair<int, int>>{{-1, -1}, {500, -1}, {4, 2}, {0, 5000}}) {
        trelRequestReport r;
        r.SetItem(project, u"", u"");
        r.SetRange(start, end);
        auto answer = Report(r);
        // The end counts only when it lies inside the list and past the start. Otherwise the list
        // runs to its last child.
        const int expectedEnd = end >= 0 && end < static_cast<int>(children.size()) && end + 1 > std::max(start, 0)
                                    ? end + 1
                                    : static_cast<int>(children.size());
        // A start outside the list falls back to 0, independently of the end.
        const int expectedStart = start >= 0 && start < static_cast<int>(children.size()) ? start : 0;
        EXPECT_EQ(answer->GetReportItem().GetChildCount(), expectedEnd - expectedStart) << start << " " << end;
    }
}

TEST_F(ReportVault, ErrorCodes)
{
    Start(SmallSpec());
    // A configured part and its latest revision.
    size_t part = 0;
    // Takes the first document that has any configuration.
    while (m_model.documents[part].configurations.empty())
        ++part;
    const trelGenDocument& doc = m_model.documents[part];
    // The pool knows a revision that the revisions table lost: 209.
    const trelString revisions = m_vault.Sub(u"projects\\") + m_model.projects[doc.project].name + u"\\" +
                                 trel_Format(u"%s", doc.name).replace(doc.name.find(u'.'), 1, u"_") +
                                 u"\\revisions.trel";
    // Precondition for the 209 case: the pool must still hold the revision after the revisions
    // table is rewritten.
    ASSERT_TRUE(m_om.dpExists(doc.name, doc.LatestRevision()));
    struct Case {
        const char* what;
        trelString name, revision, configuration;
        int code;
    } cases[] = {
        {"no configuration of that name", doc.name, u"", u"Nope", 250},
        {"no such document or project", u"nothing.mbfprt", u"", u"", 22},
        {"revision the pool does not hold", doc.name, u"ZZ", u"Default", 22},
        {"the document's own configuration", doc.name, u"", u"Default", 0},
    };
    // Every case reports through the code alone and leaves the error message empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelRequestReport request;
        request.SetItem(c.name, c.revision, c.configuration);
        auto response = Report(request);
        EXPECT_EQ(response->GetErrorCode(), c.code);
        EXPECT_TRUE(response->GetError().GetMessage().empty());
    }
    // Replaces the revisions table with one that no longer lists the latest revision. UpdateItem
    // makes the cache read the new file before the next report.
    ASSERT_TRUE(trel_WriteTestFile(revisions, trel_TableFileBytes("#D1\t4\r\nQ\t\t1\t1\r\n")));
    m_om.GetDataCacheManager()->UpdateItem(revisions);
    trelRequestReport request;
    request.SetItem(doc.name, doc.LatestRevision(), u"Default");
    // The pool has the revision but the revisions table lacks it, which gives 209. An unknown
    // revision, by contrast, gives 22 above.
    EXPECT_EQ(Report(request)->GetErrorCode(), 209);
}

TEST_F(ReportVault, LatestModeListsMemoryTreeDrawingsAndAssemblyConfigurationsFallBack)
{
    trelString part, drawing, assembly, user;
    Start(SmallSpec(), [&](trelTestVaultModel& model) {
        // A drawing of a configured part that the part's where-used table
        // does not list (the link is dropped from the part's side only), and
        // an assembly that references a configured assembly through
        // "Default-_7", a configuration the target lacks.
        for (size_t i = 0; i < model.documents.size() && drawing.empty(); ++i) {
            trelGenDocument& d = model.documents[i];
            // Of the part's project: the start may rebuild the tree files
            // from the reference tables, and a drawing of another project
            // then stands at the top of its own project.
            if (d.kind != trelGenKind::Drawing || d.references.empty() ||
                model.documents[model.links[d.references[0]].target].project != d.project)
                continue;
            const size_t link = d.references[0];
            trelGenDocument& target = model.documents[model.links[link].target];
            auto& used = target.whereUsed;
            // Only the target's where-used list loses the link. The drawing's own references keep
            // it, and the memory tree built from them still places the drawing under the part.
            used.erase(std::remove(used.begin(), used.end(), link), used.end());
            drawing = d.name;
            part = target.name;
        }
        size_t target = 0, source = 0;
        for (size_t i = 0; i < model.documents.size(); ++i) {
            const trelGenDocument& d = model.documents[i];
            if (d.kind != trelGenKind::Assembly || d.configurations.empty())
                continue;
            // Indices are stored plus one so that 0 can mean "not found yet". The first two
            // configured assemblies are taken, in document order.
            if (!target)
                target = i + 1;
            else if (!source)
                source = i + 1;
        }
        ASSERT_TRUE(target && source);
        trelGenLink link;
        link.source = source - 1;
        link.target = target - 1;
        // Held by the source's unnamed configuration, which a top-level
        // report item takes.
        link.targetConfiguration = u"Default-_7";
        link.quantity = 3;
        // The link is recorded on the source side only; the target's where-used list is left as it
        // was.
        model.documents[source - 1].references.push_back(model.links.size());
        model.links.push_back(link);
        assembly = model.documents[source - 1].name;
        user = model.documents[target - 1].name;
    });
    ASSERT_FALSE(drawing.empty());

    // The memory tree still has the drawing below the part.
    trelRequestReport request;
    request.SetItem(part, u"", u"");
    auto response = Report(request);
    ASSERT_EQ(response->GetErrorCode(), 0);
    bool listed = false;
    for (int i = 0; i < response->GetReportItem().GetChildCount(); ++i)
        listed |= response->GetReportItem().GetChild(i)->GetName() == drawing;
    EXPECT_TRUE(listed);

    // The "-_" configuration is reported through "Default".
    trelRequestReport byAssembly;
    byAssembly.SetItem(assembly, u"", u"");
    byAssembly.AddItem(u"Description");
    auto answer = Report(byAssembly);
    ASSERT_EQ(answer->GetErrorCode(), 0);
    // Depth-first search over the whole report with an explicit stack, because the assembly item
    // may be nested at any depth.
    std::vector<trelReportItem*> stack{&answer->GetReportItem()};
    bool found = false;
    while (!stack.empty()) {
        trelReportItem* item = stack.back();
        stack.pop_back();
        if (item->GetName() == user && item->GetActiveConfig() == u"Default-_7") {
            found = true;
            // Quantity 3 comes from the added link.
            EXPECT_EQ(item->GetQuantity(), 3);
            const trelGenDocument& target = m_model.documents[static_cast<size_t>(m_model.FindDocument(user))];
            // The description is that of "Default", which shows that "Default-_7" was reported
            // through "Default".
            EXPECT_EQ(item->GetPropertyValue(u"Description"),
                      trelTestVaultModel::ConfigurationDescription(target, u"Default"));
        }
        for (int i = 0; i < item->GetChildCount(); ++i)
            stack.push_back(item->GetChild(i));
    }
    EXPECT_TRUE(found);
}

TEST_F(ReportVault, AssembliesReferencingEachOtherEnd)
{
    trelString first, second;
    Start(SmallSpec(), [&](trelTestVaultModel& model) {
        // Only unconfigured assemblies are used, so each link comes from the unnamed configuration
        // and is followed by a top-level report item.
        std::vector<size_t> assemblies;
        for (size_t i = 0; i < model.documents.size(); ++i)
            if (model.documents[i].kind == trelGenKind::Assembly && model.documents[i].configurations.empty())
                assemblies.push_back(i);
        ASSERT_GE(assemblies.size(), 2u);
        for (int k = 0; k < 2; ++k) {
            trelGenLink link;
            link.source = assemblies[static_cast<size_t>(k)];
            link.target = assemblies[static_cast<size_t>(1 - k)];
            model.documents[link.source].references.push_back(model.links.size());
            // Unlike the previous test, each link is recorded on both sides, making a two-document
            // loop in references and in where-used.
            model.documents[link.target].whereUsed.push_back(model.links.size());
            model.links.push_back(link);
        }
        first = model.documents[assemblies[0]].name;
        second = model.documents[assemblies[1]].name;
    });
    // Both a document report (type 0) and a vault report (type 3) must finish with code 0 despite
    // the loop.
    for (int itemType : {0, 3}) {
        trelRequestReport request;
        request.SetItem(itemType == 3 ? trelString(u"vault") : first, u"", u"");
        request.SetItemType(itemType);
        auto response = Report(request);
        ASSERT_EQ(response->GetErrorCode(), 0);
    }
    trelRequestReport request;
    request.SetItem(first, u"", u"");
    auto response = Report(request);
    // first → second → first (name only, no children).
    trelReportItem* again = nullptr;
    for (int i = 0; i < response->GetReportItem().GetChildCount(); ++i) {
        trelReportItem* child = response->GetReportItem().GetChild(i);
        if (child->GetName() != second)
            continue;
        for (int j = 0; j < child->GetChildCount(); ++j)
            if (child->GetChild(j)->GetName() == first)
                again = child->GetChild(j);
    }
    ASSERT_NE(again, nullptr);
    // The document that repeats on the path is a leaf of type 1: its name is reported but it is
    // not expanded again.
    EXPECT_EQ(again->GetChildCount(), 0);
    EXPECT_EQ(again->GetType(), 1);
}

TEST_F(ReportVault, ItemCacheKeepsDocumentRevisionAndConfigurationApart)
{
    Start(SmallSpec());
    trelReportInfo report;
    // Plain items that serve only as pointer values for the cache.
    trelReportItem a(nullptr, 0), b(nullptr, 0);
    // The report's object manager is m_om, whose report lock is held; the
    // lock checks cannot tie the two.
    trelCriticalSectionToken token(&m_om.m_reportLock);
    [&]() TREL_NO_THREAD_SAFETY_ANALYSIS {
        // Joined with an underscore, the two keys would both read "a_b_c". The lookups below show
        // that the cache keeps them apart.
        report.CacheItem(u"a_b", u"c", u"", &a);
        report.CacheItem(u"a", u"b_c", u"", &b);
        // The lookup ignores letter case in the document and revision.
        EXPECT_EQ(report.FindCachedItem(u"A_B", u"C", u""), &a);
        EXPECT_EQ(report.FindCachedItem(u"a", u"b_c", u""), &b);
        // Splitting the same characters a third way finds nothing.
        EXPECT_EQ(report.FindCachedItem(u"a", u"b", u"c"), nullptr);
    }();
}

TEST_F(ReportVault, ExclusionAndHiddenNoAccessFilters)
{
    // One top-level project with a single chain of sub-projects three deep, which gives four
    // projects in total.
    trelTestVaultShape shape = SmallSpec();
    shape.topProjects = 1;
    shape.subProjects = 1;
    shape.subProjectDepth = 3;
    Start(shape);
    // prj001 > prj001_s01 > prj001_s01_s01 > prj001_s01_s01_s01; all
    // restricted without rights but the deepest.
    ASSERT_EQ(m_model.projects.size(), 4u);
    for (const trelGenProject& project : m_model.projects) {
        const bool open = project.depth == 3;
        // Writes each project's attribute table with its description and parent, and a restriction
        // flag that is "0" for the deepest project only. UpdateItem makes the cache pick up each
        // file.
        const std::string text = "#2\r\n#D4\t1\r\n" + Ascii(project.description) + "\r\n" + Ascii(project.parent) +
                                 "\r\n" + (open ? "0" : "1") + "\r\n\r\n";
        const trelString path = m_vault.Sub(u"projects\\") + project.name + u"\\tvxrc\\attributes.trel";
        ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes(text)));
        m_om.GetDataCacheManager()->UpdateItem(path);
    }
    trelHiddenNoAccessProjectFilter hidden(u"ann");
    for (const trelGenProject& project : m_model.projects) {
        trelFilterTargetProject target(project.name);
        // Every project passes while an open project lies somewhere below it.
        EXPECT_TRUE(hidden.Accept(target)) << Ascii(project.name);
    }
    // Without the open project below, the restricted ones are hidden.
    const trelString open = m_model.projects[3].name;
    const trelString path = m_vault.Sub(u"projects\\") + open + u"\\tvxrc\\attributes.trel";
    // The deepest project becomes restricted as well, with its parent kept as prj001_s01_s01.
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TableFileBytes("#2\r\n#D4\t1\r\nx\r\nprj001_s01_s01\r\n1\r\n\r\n")));
    m_om.GetDataCacheManager()->UpdateItem(path);
    for (const trelGenProject& project : m_model.projects) {
        trelFilterTargetProject target(project.name);
        // With no open project left in the chain, every project is rejected.
        EXPECT_FALSE(hidden.Accept(target)) << Ascii(project.name);
    }

    // Through the report: HIDE_NO_ACCESS_FILES on hides every sub-project.
    const trelString globals = m_vault.Sub(u"tvxrc\\globals.trel");
    ASSERT_TRUE(trel_WriteTestFile(globals, trel_TableFileBytes("#D1\t2\r\nHIDE_NO_ACCESS_FILES\t1\r\n")));
    m_om.GetDataCacheManager()->UpdateItem(globals);
    // Re-reads global settings after the cache update, so the report sees the new value.
    m_om.InitGlobalSettings();
    // Counts the root's direct children of type 2, which are sub-projects.
    auto subProjects = [&](trelResponseReportInfo& response) {
        int count = 0;
        for (int i = 0; i < response.GetReportItem().GetChildCount(); ++i)
            count += response.GetReportItem().GetChild(i)->GetType() == 2;
        return count;
    };
    trelRequestReport hiding;
    hiding.SetItem(m_model.projects[0].name, u"", u"");
    EXPECT_EQ(subProjects(*Report(hiding)), 0);
    // The setting is switched back off, so the hidden filter does not decide the exclusion cases
    // below.
    ASSERT_TRUE(trel_WriteTestFile(globals, trel_TableFileBytes("#D1\t2\r\nHIDE_NO_ACCESS_FILES\t0\r\n")));
    m_om.GetDataCacheManager()->UpdateItem(globals);
    m_om.InitGlobalSettings();

    // Exclusion in another letter case leaves the project out with its
    // content; a filter behind an empty entry is not applied.
    {
        trelRequestReport request;
        request.SetItem(m_model.projects[0].name, u"", u"");
        trelFilterFactory factory(&request.GetFilterGroup(), true);
        // The name is given in upper case but still removes prj001_s01, and its content goes with
        // it, leaving no sub-project.
        factory.CreateProjectExclusionFilter()->AddProject(u"PRJ001_S01");
        EXPECT_EQ(subProjects(*Report(request)), 0);
    }
    {
        trelRequestReport request;
        request.SetItem(m_model.projects[0].name, u"", u"");
        // A null entry placed ahead of the exclusion filter. The one sub-project still present
        // shows that the filter after it was not applied.
        request.GetFilterGroup().AddFilter(nullptr);
        trelFilterFactory factory(&request.GetFilterGroup(), true);
        factory.CreateProjectExclusionFilter()->AddProject(u"prj001_s01");
        EXPECT_EQ(subProjects(*Report(request)), 1);
    }
}

TEST_F(ReportVault, FiltersReadFromTheMessageAreFreedOnceAppliedOrNot)
{
    Start(SmallSpec());
    // Written by a client: an exclusion filter, an unknown one, another
    // exclusion filter. The report applies the first only and frees both.
    trelRequestReport sent;
    sent.SetItem(u"vault", u"", u"");
    sent.SetItemType(3);
    trelFilterFactory factory(&sent.GetFilterGroup(), true);
    factory.CreateProjectExclusionFilter()->AddProject(m_model.projects[0].name);
    factory.CreateHiddenNoAccessProjectFilter(u"ann");
    factory.CreateProjectExclusionFilter()->AddProject(u"prj002");
    // The request goes through an XML write and read, as a client's message would.
    XMLStore out(XMLStore::MODE_WRITE);
    ASSERT_TRUE(sent.Write(out));
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(out.GetContent());
    trelRequestReport received;
    ASSERT_TRUE(received.Read(in));
    // All three filters survive the round trip.
    ASSERT_EQ(received.GetFilterGroup().GetCount(), 3);
    auto response = Report(received);
    ASSERT_EQ(response->GetErrorCode(), 0);
    std::set<trelString> top;
    for (int i = 0; i < response->GetReportItem().GetChildCount(); ++i)
        top.insert(response->GetReportItem().GetChild(i)->GetName());
    // prj002 is still present although the third filter excludes it, which shows that only the
    // first exclusion took effect.
    EXPECT_EQ(top, std::set<trelString>{u"prj002"});
}

TEST_F(ReportVault, EmptyItemNameStopsTheUsersRunningReport)
{
    Start(SmallSpec());
    // No report runs: nothing changes, an empty root.
    trelRequestReport stop;
    auto idle = Report(stop);
    EXPECT_EQ(idle->GetErrorCode(), 0);
    EXPECT_EQ(idle->GetReportItem().GetChildCount(), 0);
    {
        trelCriticalSectionToken token(&m_om.m_reportLock);
        // A stop sent while nothing runs leaves no entry behind for the user.
        EXPECT_TRUE(m_om.m_mapReportStops.empty());
    }

    // A vault report runs on one thread while another sends stops until
    // the report ends. Whether the stop lands before the end depends on
    // timing; so the report ends with 0 (complete) or 901 (stopped), and
    // afterwards no entry of the user is left.
    std::atomic<bool> done{false};
    // Written by the reporter before it sets done. It is read only after join, so the main thread
    // sees the final value.
    int code = -1;
    trelMemTreeManager* tree = &m_tree;
    std::thread reporter([&] {
        trelMemTreeManager::SetInstance(tree);
        trelRequestReport request;
        request.SetItem(u"vault", u"", u"");
        request.SetItemType(3);
        trelDataManager dm;
        // The reporter runs as "Ann" and the stopper as "ann", so the two user names differ only
        // in letter case.
        std::unique_ptr<trelResponseReportInfo> response(dm.GetReportInfo(request, u"Ann"));
        code = response->GetErrorCode();
        done = true;
    });
    std::thread stopper([&] {
        while (!done) {
            trelRequestReport empty;
            trelDataManager dm;
            std::unique_ptr<trelResponseReportInfo> response(dm.GetReportInfo(empty, u"ann"));
            // A stop request itself always answers 0, whether or not a report is running.
            EXPECT_EQ(response->GetErrorCode(), 0);
            std::this_thread::yield();
        }
    });
    reporter.join();
    stopper.join();
    EXPECT_TRUE(code == 0 || code == 901) << code;
    trelCriticalSectionToken token(&m_om.m_reportLock);
    // Whichever way the race went, the user's stop entry is gone once the report has ended.
    EXPECT_TRUE(m_om.m_mapReportStops.empty());
}

TEST_F(ReportVault, StopFlagSetBeforeTheFirstStepEndsTheReportWith901)
{
    Start(SmallSpec());
    // The report enters its user with the flag cleared; a stop that a
    // second request sets while the first project is looked at ends the
    // report at the next project or document.
    struct StopOnFirstCall : trelFilter {
        trelString GetName() const override { return u"stopper"; }
        int32_t GetType() const override { return 2; }
        bool Accept(trelFilterTargetInterface&) override
        {
            trelObjectManager* om = trel_GetObjectManager();
            trelCriticalSectionToken token(&om->m_reportLock);
            // The running report must already have registered its user "ann" by the time the first
            // project is filtered.
            EXPECT_EQ(om->m_mapReportStops.count(u"ann"), 1u);
            om->m_mapReportStops[u"ann"] = true;
            return true;
        }
    };
    trelRequestReport request;
    request.SetItem(u"vault", u"", u"");
    request.SetItemType(3);
    StopOnFirstCall stopper;
    // The filter lives on the stack and is added by pointer, so it must outlive the Report call
    // below.
    request.GetFilterGroup().AddFilter(&stopper);
    auto response = Report(request);
    EXPECT_EQ(response->GetErrorCode(), 901);
    trelCriticalSectionToken token(&m_om.m_reportLock);
    EXPECT_TRUE(m_om.m_mapReportStops.empty());
}

TEST_F(ReportVault, ClientTreeOfTheTopLevelClearsTheChangedFlag)
{
    Start(SmallSpec());
    // Sets the changed flag so the test can see GetTree clear it.
    m_om.MarkVaultChanged();
    trelDataManager dm;
    trelTreeItem* tree = nullptr;
    trelStringSet excluded(false, 257);
    // Given in upper case, the name still leaves out prj002.
    excluded.Add(u"PRJ002", 1);
    ASSERT_EQ(dm.GetTree(u"ann", tree, &excluded, trelStringArray{u"Material"}), 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_FALSE(m_om.GetChangedFlag());
    // The top-level projects below the root, the excluded one left out.
    std::set<trelString> names;
    // Walks the returned top-level siblings and their direct children.
    for (trelTreeItem* node = tree; node; node = node->m_pNextSibling) {
        names.insert(node->m_strName);
        for (trelTreeItem* child = node->m_pFirstChild; child; child = child->m_pNextSibling)
            names.insert(child->m_strName);
    }
    EXPECT_TRUE(names.count(u"prj001"));
    EXPECT_FALSE(names.count(u"prj002"));
    // The caller frees the tree that GetTree returned.
    trelTreeItem::DeleteTree(tree);
}

} // namespace
