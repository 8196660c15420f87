/*
 * Builds a seeded, reproducible model of a document vault and writes it to disk as UTF-16 table
 * files. trel_MakeTestVaultModel first creates the projects in pre-order. It then draws each
 * document from one splitmix64 stream, linking it only to earlier models. Last, it derives each
 * project's tree rows through BuildProjectTree, Ordered and WriteTreeRows. trel_WriteTestVault
 * then only reads the finished model and writes vault, project, document and revision tables,
 * every one through WriteTable and trel_TestTableBytes so all files share one header and escaping
 * scheme.
 */
#include "testsupport/trelTestVaultGenerator.h"

#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"

#include <algorithm>
#include <functional>
#include <set>

namespace {

// splitmix64: the same numbers on every platform and library.
class Random {
public:
    // The seed is the whole state, so two generators built from equal seeds return the same
    // sequence.
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint64_t Next()
    {
        // Each call advances the state by a fixed step and scrambles it. Because every value in
        // the model comes from one stream, adding or reordering a single draw changes every later
        // document.
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1 (n > 0).
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
    // lo .. hi.
    int Between(int lo, int hi) { return hi <= lo ? lo : lo + Below(hi - lo + 1); }

private:
    // Unsigned arithmetic wraps modulo 2^64, so repeated additions never leave the valid range.
    uint64_t m_state;
};

// Custom property names, in the same order as each document's customValues. The writer pairs name
// c with value c, so this order must match the five values drawn per document.
const char16_t* const kCustomNames[] = {u"Material", u"Finish", u"Vendor", u"Mass", u"Designer"};
// Value pools for Pick. Their sizes feed Below, so adding an entry shifts every later draw.
const char16_t* const kMaterials[] = {u"Steel", u"Aluminium", u"Brass", u"ABS", u"Titanium", u"Oak"};
const char16_t* const kFinishes[] = {u"Painted", u"Anodised", u"Polished", u"Raw"};
const char16_t* const kVendors[] = {u"Harrow Ltd", u"Blake & Sons", u"Norden AG", u"Ito Works"};
const char16_t* const kDesigners[] = {u"ann", u"bob", u"chen", u"dara", u"eli"};
// The reserved names the definitions manager appends, with their values.
const struct {
    // The name goes into column 0 and the value into column 3 of the definitions table that
    // trel_WriteTestVault writes.
    const char16_t* name;
    const char16_t* value;
} kReserved[] = {{u"description", u"2"}, {u"number", u"2"},  {u"revision", u"1"},
                 {u"author", u"1"},      {u"project", u"1"}, {u"status", u"1"}};

// Creation time of document 0. Document i is created i*60 later, so document 10 gets kBaseTime +
// 600.
constexpr int kBaseTime = 1600000000;

// N is taken from the array type, so Pick accepts arrays only, never pointers. It consumes exactly
// one draw.
template <size_t N>
trelString Pick(Random& random, const char16_t* const (&list)[N])
{
    return list[random.Below(static_cast<int>(N))];
}

// Assembly, part and drawing map to their own extensions. Other breaks out of the switch and gets
// pdf.
trelString Extension(trelGenKind kind)
{
    switch (kind) {
    case trelGenKind::Assembly:
        return u"mbfasm";
    case trelGenKind::Part:
        return u"mbfprt";
    case trelGenKind::Drawing:
        return u"mbfdrw";
    case trelGenKind::Other:
        break;
    }
    return u"pdf";
}

// Cuts at the last dot, so "a.b.mbfprt" gives "a.b". A name without a dot is returned whole.
trelString BaseName(trelStringView name)
{
    const size_t dot = name.rfind(u'.');
    return trelString(dot == trelStringView::npos ? name : name.substr(0, dot));
}

// Returns the case-folded text after the last dot, so extensions compare regardless of case. A
// name without a dot gets a fixed placeholder instead.
trelString ExtensionOf(trelStringView name)
{
    const size_t dot = name.rfind(u'.');
    return dot == trelStringView::npos ? trelString(u"aaaaa") : trel_FoldCase(name.substr(dot + 1));
}

// The tree rebuild's order of a set of names: drawings, then (others not
// last) the other documents by extension, then assemblies, then parts; or
// (others last) drawings, assemblies, parts, other documents. Each group is
// sorted by base name without regard to case.
std::vector<size_t> Ordered(const trelTestVaultModel& model, std::vector<size_t> docs, bool othersLast)
{
    // With others last, the groups are drawing 0, assembly 1, part 2, other 3. Otherwise they are
    // drawing 0, other 1, assembly 2, part 3.
    auto group = [&](size_t doc) {
        switch (model.documents[doc].kind) {
        case trelGenKind::Drawing:
            return 0;
        case trelGenKind::Assembly:
            return othersLast ? 1 : 2;
        case trelGenKind::Part:
            return othersLast ? 2 : 3;
        case trelGenKind::Other:
            break;
        }
        return othersLast ? 3 : 1;
    };
    std::sort(docs.begin(), docs.end(), [&](size_t a, size_t b) {
        const int ga = group(a), gb = group(b);
        if (ga != gb)
            return ga < gb;
        const trelString& na = model.documents[a].name;
        const trelString& nb = model.documents[b].name;
        // Checking only a's kind is enough: each group holds exactly one kind, so equal groups
        // mean equal kinds.
        if (model.documents[a].kind == trelGenKind::Other) {
            // Other documents sort by folded extension before base name. For example, "o3.pdf"
            // comes before "o1.step" because pdf < step.
            const int byExtension = ExtensionOf(na).compare(ExtensionOf(nb));
            if (byExtension != 0)
                return byExtension < 0;
        }
        return trel_CompareNoCase(BaseName(na), BaseName(nb)) < 0;
    });
    return docs;
}

// The names a document's tree position lists below it: the documents that
// are not models and reference it, then (for a model) what it references.
void WriteTreeRows(const trelTestVaultModel& model, size_t doc, int depth, std::vector<trelGenTreeRow>& rows)
{
    // Pre-order: the document's own row comes first, and everything listed below it follows at
    // depth + 1.
    rows.push_back({depth, doc});
    const trelGenDocument& d = model.documents[doc];
    // The set drops repeated sources, so a drawing that links twice to the same model appears
    // once.
    std::set<size_t> drawingParents;
    for (size_t link : d.whereUsed)
        if (!model.documents[model.links[link].source].IsModel())
            drawingParents.insert(model.links[link].source);
    // This recursion keeps no visited set. In models built here nothing references a non-model,
    // and references always point to lower-numbered documents, so the recursion ends.
    for (size_t parent : Ordered(model, {drawingParents.begin(), drawingParents.end()}, false))
        WriteTreeRows(model, parent, depth + 1, rows);
    // Drawings and other documents stop here; only models go on to list what they reference.
    if (!d.IsModel())
        return;
    std::set<size_t> references;
    // Duplicate targets collapse, so an assembly that uses the same part under two links shows it
    // once.
    for (size_t link : d.references)
        references.insert(model.links[link].target);
    for (size_t target : Ordered(model, {references.begin(), references.end()}, false))
        WriteTreeRows(model, target, depth + 1, rows);
}

// The project's top-level documents and its tree rows, by the placement of
// the tree rebuild: a document of the project that a model of the project
// reaches through references (in any project) stands below that model; a
// drawing or other document stands below its model when that model, or a
// model using it at any depth, belongs to the project.
void BuildProjectTree(const trelTestVaultModel& model, size_t projectIndex, trelGenProject& project)
{
    std::set<size_t> inProject(project.documents.begin(), project.documents.end());
    std::set<size_t> reached;
    std::vector<size_t> stack;
    // The walk is seeded with the targets of every project model, but the roots themselves are not
    // marked. A model therefore counts as reached only if some model points to it.
    for (size_t doc : project.documents)
        if (model.documents[doc].IsModel())
            for (size_t link : model.documents[doc].references)
                stack.push_back(model.links[link].target);
    std::set<size_t> visited;
    while (!stack.empty()) {
        const size_t doc = stack.back();
        stack.pop_back();
        // visited expands each document once, even when many assemblies share it.
        if (!visited.insert(doc).second)
            continue;
        // Documents of other projects are walked through but not recorded. A member reached
        // through an outside assembly still counts as reached.
        if (inProject.count(doc))
            reached.insert(doc);
        for (size_t link : model.documents[doc].references)
            stack.push_back(model.links[link].target);
    }
    // Whether a model or one of its model parents (at any depth) belongs to
    // the project.
    std::function<bool(size_t, std::set<size_t>&)> anchored = [&](size_t doc, std::set<size_t>& seen) {
        // seen stops revisits within one search; the caller passes a fresh set per reference.
        if (!seen.insert(doc).second)
            return false;
        // The starting model counts itself, so a drawing of a model in this project is anchored at
        // once.
        if (model.documents[doc].project == projectIndex)
            return true;
        for (size_t link : model.documents[doc].whereUsed) {
            const size_t parent = model.links[link].source;
            if (model.documents[parent].IsModel() && anchored(parent, seen))
                return true;
        }
        return false;
    };
    std::vector<size_t> top;
    // A document is top-level when no project model reaches it and, for a non-model, none of its
    // targets is anchored. An unreached model is always top-level.
    for (size_t doc : project.documents) {
        const trelGenDocument& d = model.documents[doc];
        if (reached.count(doc))
            continue;
        if (!d.IsModel()) {
            bool below = false;
            for (size_t link : d.references) {
                std::set<size_t> seen;
                if (anchored(model.links[link].target, seen)) {
                    below = true;
                    break;
                }
            }
            if (below)
                continue;
        }
        top.push_back(doc);
    }
    std::vector<size_t> withReferences, rest;
    // Top documents are ordered with others last, then split while keeping that order. Models that
    // reference something come first; the rest follow. For example, a part without references
    // lands after every assembly that has references.
    for (size_t doc : Ordered(model, top, true)) {
        const trelGenDocument& d = model.documents[doc];
        (d.IsModel() && !d.references.empty() ? withReferences : rest).push_back(doc);
    }
    // Cleared first so that a rebuild replaces the rows instead of appending to them.
    project.tree.clear();
    for (size_t doc : withReferences)
        WriteTreeRows(model, doc, 0, project.tree);
    for (size_t doc : rest)
        WriteTreeRows(model, doc, 0, project.tree);
}

// Tab, '#' and newline are replaced by bracketed escapes so that a cell cannot break a row or
// column or begin a header line. For example, a cell holding a tab between a and b becomes
// "a[\t]b".
void AppendCell(trelStringView cell, trelString& out)
{
    for (char16_t c : cell) {
        if (c == u'\t')
            out += u"[\\t]";
        else if (c == u'#')
            out += u"[\\#]";
        else if (c == u'\n')
            out += u"[\\n]";
        else
            out += c;
    }
}

// An indexColumn of -1 writes no index line into the table header.
bool WriteTable(const trelString& path, const std::vector<std::vector<trelString>>& rows, int columns,
                int indexColumn = -1)
{
    // An empty table produces no file and still reports success, so callers can pass empty
    // references or configuration lists freely.
    if (rows.empty())
        return true; // the table writer leaves no file for an empty table
    const std::string bytes = trel_TestTableBytes(rows, columns, indexColumn);
    return trelFileSystem::WriteFile(path, bytes) == kWinErrorSuccess;
}

bool MakeFolder(const trelString& path)
{
    // An existing directory counts as success, so calling this again for the same path does no
    // harm.
    return trelFileSystem::IsDirectory(path) || trelFileSystem::CreateDirectories(path) == kWinErrorSuccess;
}

// Dots become underscores, so "p000013.mbfprt" gets the folder "p000013_mbfprt".
trelString FolderName(trelStringView name)
{
    trelString folder(name);
    std::replace(folder.begin(), folder.end(), u'.', u'_');
    return folder;
}

trelString Decimal(int value)
{
    return trel_Format(u"%d", value);
}

} // namespace

// Rows shorter than columns get empty cells, and cells beyond columns are dropped.
std::string trel_TestTableBytes(const std::vector<std::vector<trelString>>& rows, int columns, int indexColumn)
{
    // The table starts with U+FEFF, which becomes the byte-order mark once it is encoded below.
    trelString text(1, u'\xFEFF');
    if (indexColumn >= 0)
        text += trel_Format(u"#%d\r\n", indexColumn);
    // For 2 rows of 3 columns this line reads "#D2", TAB, "3", CR LF.
    text += trel_Format(u"#D%d\t%d\r\n", static_cast<int>(rows.size()), columns);
    for (const std::vector<trelString>& row : rows) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                text += u'\t';
            if (static_cast<size_t>(c) < row.size())
                AppendCell(row[static_cast<size_t>(c)], text);
        }
        text += u"\r\n";
    }
    std::string bytes;
    bytes.reserve(text.size() * 2);
    // Each UTF-16 unit is written low byte first, so the result is UTF-16LE.
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// Linear scan that returns the first case-insensitive match, or -1 when there is none.
int trelTestVaultModel::FindDocument(trelStringView name) const
{
    for (size_t i = 0; i < documents.size(); ++i)
        if (trel_EqualsNoCase(documents[i].name, name))
            return static_cast<int>(i);
    return -1;
}

int trelTestVaultModel::FindProject(trelStringView name) const
{
    for (size_t i = 0; i < projects.size(); ++i)
        if (trel_EqualsNoCase(projects[i].name, name))
            return static_cast<int>(i);
    return -1;
}

// For example, description "Oak item 7" with configuration "Config2" gives "Oak item 7 (Config2)".
trelString trelTestVaultModel::ConfigurationDescription(const trelGenDocument& doc, trelStringView configuration)
{
    return trel_Format(u"%s (%s)", doc.description, configuration);
}

// For example, number "N-000007" with "Config2" gives "N-000007-Config2".
trelString trelTestVaultModel::ConfigurationNumber(const trelGenDocument& doc, trelStringView configuration)
{
    return trel_Format(u"%s-%s", doc.number, configuration);
}

trelTestVaultModel trel_MakeTestVaultModel(const trelTestVaultShape& shape)
{
    trelTestVaultModel model;
    // Copied into the model so that the writer alone decides whether revision files are produced.
    model.revisionFiles = shape.revisionFiles;
    Random random(shape.seed);
    if (shape.customProperties)
        for (const char16_t* name : kCustomNames)
            model.customProperties.push_back(name);

    // Projects in pre-order with sorted siblings (zero-padded names sort as
    // the server sorts them).
    std::function<void(const trelString&, const trelString&, int)> addProject =
        [&](const trelString& name, const trelString& parent, int depth) {
            // The index is taken before the push because the recursive calls append more projects.
            const size_t index = model.projects.size();
            trelGenProject project;
            project.name = name;
            project.description = trel_Format(u"Project %s", name);
            project.parent = parent;
            project.depth = depth;
            model.projects.push_back(project);
            // With subProjectDepth 1 and subProjects 2, prj001 gets prj001_s01 and prj001_s02, and
            // those get no children.
            if (depth >= shape.subProjectDepth)
                return;
            for (int child = 1; child <= shape.subProjects; ++child) {
                // This indexes model.projects again rather than holding a reference, because
                // addProject grows the vector and may reallocate it.
                model.projects[index].children.push_back(model.projects.size());
                addProject(trel_Format(u"%s_s%02d", name, child), name, depth + 1);
            }
        };
    // At least one project is created even when topProjects is 0 or less, so every document has a
    // project to land in.
    for (int p = 1; p <= std::max(shape.topProjects, 1); ++p)
        addProject(trel_Format(u"prj%03d", p), trelString(), 0);

    std::vector<size_t> models;
    // Sized only after all projects exist, so every doc.project index is valid here.
    std::vector<std::vector<size_t>> modelsByProject(model.projects.size());
    for (int i = 0; i < shape.documents; ++i) {
        trelGenDocument doc;
        // With the defaults 15/50/25, rolls 0-14 give an assembly, 15-64 a part, 65-89 a drawing
        // and 90-99 an other document.
        const int roll = random.Below(100);
        doc.kind = roll < shape.assemblyPercent                                              ? trelGenKind::Assembly
                   : roll < shape.assemblyPercent + shape.partPercent                        ? trelGenKind::Part
                   : roll < shape.assemblyPercent + shape.partPercent + shape.drawingPercent ? trelGenKind::Drawing
                                                                                             : trelGenKind::Other;
        // The first document of the vault is a part, so that every later
        // document has a model to point at.
        if (i == 0)
            doc.kind = trelGenKind::Part;
        // Indexed by enum value: Assembly 'a', Part 'p', Drawing 'd', Other 'o'.
        static const char16_t prefixes[] = {u'a', u'p', u'd', u'o'};
        doc.name = trel_Format(u"%c%06d.%s", prefixes[static_cast<int>(doc.kind)], i, Extension(doc.kind));
        doc.project = static_cast<size_t>(random.Below(static_cast<int>(model.projects.size())));
        doc.number = trel_Format(u"N-%06d", i);
        doc.description = trel_Format(u"%s item %d", Pick(random, kMaterials), i);
        const int revisions = random.Between(1, std::max(shape.maxRevisions, 1));
        for (int r = 0; r < revisions; ++r)
            doc.revisions.push_back(trelString(1, static_cast<char16_t>(u'A' + r % 26)) +
                                    (r >= 26 ? Decimal(r / 26) : trelString()));
        // Short-circuiting means non-models consume no draw here. A model skips configurations
        // when its roll falls below noConfigurationPercent.
        if (doc.IsModel() && random.Below(100) >= shape.noConfigurationPercent) {
            const int configurations = random.Between(1, std::max(shape.maxConfigurations, 1));
            doc.configurations.push_back(u"Default");
            for (int c = 2; c <= configurations; ++c)
                doc.configurations.push_back(trel_Format(u"Config%d", c));
        }
        doc.customValues = {Pick(random, kMaterials), Pick(random, kFinishes), Pick(random, kVendors),
                            trel_Format(u"%d.%d kg", random.Between(0, 40), random.Below(10)),
                            Pick(random, kDesigners)};
        if (!shape.customProperties)
            doc.customValues.clear(); // drawn all the same: the rest of the vault stays as it is
        // Times grow with the document number, and modified is up to an hour after created.
        doc.createdTime = kBaseTime + i * 60;
        doc.modifiedTime = doc.createdTime + random.Between(0, 3600);

        // Links to earlier documents only.
        const size_t index = model.documents.size();
        // Makes up to 8 tries. Each try picks the same-project pool with probability
        // sameProjectPercent when that pool is non-empty, and otherwise all models. With partsOnly
        // false the first try always returns, because callers ensure models is non-empty.
        auto pickModel = [&](bool partsOnly) -> int {
            for (int attempt = 0; attempt < 8; ++attempt) {
                const std::vector<size_t>& pool =
                    random.Below(100) < shape.sameProjectPercent && !modelsByProject[doc.project].empty()
                        ? modelsByProject[doc.project]
                        : models;
                const size_t candidate = pool[static_cast<size_t>(random.Below(static_cast<int>(pool.size())))];
                if (!partsOnly || model.documents[candidate].kind == trelGenKind::Part)
                    return static_cast<int>(candidate);
            }
            return -1;
        };
        // The new link's index is its position before push_back and is recorded on both ends. The
        // target is updated in place in the model, while doc is still a local that has not been
        // pushed.
        auto addLink = [&](size_t target, const trelString& sourceConfiguration, int quantity, int linkType) {
            trelGenLink link;
            link.source = index;
            link.target = target;
            link.sourceConfiguration = sourceConfiguration;
            const trelGenDocument& t = model.documents[target];
            // A target with configurations gets a random one; without any, the link names no
            // target configuration.
            if (!t.configurations.empty())
                link.targetConfiguration =
                    t.configurations[static_cast<size_t>(random.Below(static_cast<int>(t.configurations.size())))];
            link.quantity = quantity;
            link.linkType = linkType;
            doc.references.push_back(model.links.size());
            model.documents[target].whereUsed.push_back(model.links.size());
            model.links.push_back(link);
        };
        // Document 0 has no earlier model, so it links to nothing.
        if (!models.empty()) {
            if (doc.kind == trelGenKind::Assembly) {
                // Duplicate picks are skipped, not redrawn, so an assembly can end up with fewer
                // references than count.
                std::set<size_t> taken;
                const int count = random.Between(1, std::max(shape.maxReferences, 1));
                for (int r = 0; r < count; ++r) {
                    const int target = pickModel(false);
                    if (target < 0 || !taken.insert(static_cast<size_t>(target)).second)
                        continue;
                    const trelString configuration =
                        doc.configurations.empty() ? trelString()
                                                   : doc.configurations[static_cast<size_t>(
                                                         random.Below(static_cast<int>(doc.configurations.size())))];
                    // Assembly links carry a quantity of 1..4 and link type 0.
                    addLink(static_cast<size_t>(target), configuration, random.Between(1, 4), 0);
                }
            } else if (!doc.IsModel()) {
                // A drawing or other document gets at most one link. Other documents use link type
                // 1 as attachments, and parts reference nothing.
                const int target = pickModel(false);
                if (target >= 0)
                    addLink(static_cast<size_t>(target), trelString(), 1, doc.kind == trelGenKind::Other ? 1 : 0);
            }
        }
        // index equals the document's final position, since it is pushed below with no push in
        // between.
        model.projects[doc.project].documents.push_back(index);
        if (doc.IsModel()) {
            models.push_back(index);
            modelsByProject[doc.project].push_back(index);
        }
        model.documents.push_back(std::move(doc));
    }
    // Trees are built only after all documents exist, because reachability depends on the complete
    // set of links.
    for (size_t p = 0; p < model.projects.size(); ++p)
        BuildProjectTree(model, p, model.projects[p]);
    return model;
}

bool trel_WriteTestVault(const trelTestVaultModel& model, trelStringView rootView)
{
    const trelString root(rootView);
    // root is concatenated directly, so it must already end in a backslash.
    bool ok = MakeFolder(root + u"tvxrc") && MakeFolder(root + u"projects");
    if (!ok)
        return false;

    std::vector<std::vector<trelString>> rows;
    for (const trelString& name : model.customProperties)
        rows.push_back({name, u"", u"0", u"0", u"", u"0", u""});
    for (const auto& reserved : kReserved)
        rows.push_back({reserved.name, u"", u"0", reserved.value, u"", u"0", u""});
    ok &= WriteTable(root + u"tvxrc\\cust_prop_defs.trel", rows, 7);

    rows.clear();
    for (const trelGenProject& project : model.projects)
        rows.push_back({Decimal(project.depth), project.name, project.description});
    ok &= WriteTable(root + u"tvxrc\\projects.trel", rows, 3);

    for (const trelGenProject& project : model.projects) {
        const trelString folder = root + u"projects\\" + project.name;
        const trelString tables = folder + u"\\tvxrc\\";
        ok &= MakeFolder(folder + u"\\tvxrc");
        // Four single-column rows (description, parent, two fixed values), with column 2 named as
        // the index.
        ok &= WriteTable(tables + u"attributes.trel", {{project.description}, {project.parent}, {u"0"}, {u""}}, 1, 2);
        rows.clear();
        for (size_t doc : project.documents) {
            const trelGenDocument& d = model.documents[doc];
            // One treeinfo row per document in numbering order, carrying its latest revision and
            // times.
            rows.push_back({d.name, d.number, d.description, d.LatestRevision(), u"", u"", Decimal(d.createdTime),
                            Decimal(d.modifiedTime), u"0", u"0"});
        }
        ok &= WriteTable(tables + u"treeinfo.trel", rows, 10, 0);
        rows.clear();
        for (const trelGenTreeRow& row : project.tree)
            rows.push_back({Decimal(row.depth), model.documents[row.document].name, u"1"});
        ok &= WriteTable(tables + u"tree.trel", rows, 3);
    }

    for (const trelGenDocument& d : model.documents) {
        // After any failure no further documents are written, although the project tables above
        // were still attempted.
        if (!ok)
            break;
        const trelString folder = root + u"projects\\" + model.projects[d.project].name + u"\\" + FolderName(d.name);
        rows.clear();
        for (size_t r = 0; r < d.revisions.size(); ++r) {
            // Earlier revisions are back-dated one day apiece. With 3 revisions, A is shifted by
            // 172800 seconds, B by 86400, and C not at all.
            const int step = static_cast<int>(d.revisions.size() - 1 - r) * 86400;
            rows.push_back({d.revisions[r], u"", Decimal(d.modifiedTime - step), Decimal(d.createdTime - step)});
        }
        ok &= MakeFolder(folder);
        ok &= WriteTable(folder + u"\\revisions.trel", rows, 4);
        for (const trelString& revision : d.revisions) {
            const trelString revFolder = folder + u"\\" + revision + u"\\";
            ok &= MakeFolder(folder + u"\\" + revision);
            // Compares addresses, so the latest is found even if two revisions had the same text.
            const bool latest = &revision == &d.revisions.back();
            rows.clear();
            rows.push_back({u"Description", d.description, u""});
            rows.push_back({u"Number", d.number, u""});
            // With custom properties off both lists are empty, so only the Description and Number
            // rows remain.
            for (size_t c = 0; c < model.customProperties.size() && c < d.customValues.size(); ++c)
                rows.push_back({model.customProperties[c], d.customValues[c], u""});
            // Per-configuration rows repeat Description and Number, tagged with the configuration
            // in column 2.
            for (const trelString& configuration : d.configurations) {
                rows.push_back(
                    {u"Description", trelTestVaultModel::ConfigurationDescription(d, configuration), configuration});
                rows.push_back({u"Number", trelTestVaultModel::ConfigurationNumber(d, configuration), configuration});
            }
            ok &= WriteTable(revFolder + u"properties.trel", rows, 3);
            rows.clear();
            for (const trelString& configuration : d.configurations)
                rows.push_back({configuration, u"", trelTestVaultModel::ConfigurationDescription(d, configuration)});
            // Documents without configurations produce an empty table, so no zqconfig file is
            // written for them.
            ok &= WriteTable(revFolder + u"zqconfig.trel", rows, 3);
            if (latest) {
                rows.clear();
                for (size_t link : d.references) {
                    const trelGenLink& l = model.links[link];
                    const trelGenDocument& t = model.documents[l.target];
                    rows.push_back({t.name, t.LatestRevision(), l.targetConfiguration, Decimal(l.quantity),
                                    l.sourceConfiguration, u"1", u"0", Decimal(l.linkType)});
                }
                ok &= WriteTable(revFolder + u"references.trel", rows, 8, 4);
                rows.clear();
                for (size_t link : d.whereUsed) {
                    const trelGenLink& l = model.links[link];
                    const trelGenDocument& s = model.documents[l.source];
                    // Mirrors the references row from the target's side: the source's name and
                    // revision, with the two configuration columns swapped.
                    rows.push_back({s.name, s.LatestRevision(), l.sourceConfiguration, Decimal(l.quantity),
                                    l.targetConfiguration, u"1", u"0", Decimal(l.linkType)});
                }
                ok &= WriteTable(revFolder + u"whereused.trel", rows, 8, 4);
            }
            if (model.revisionFiles) {
                const trelString content = trel_Format(u"%s revision %s\r\n", d.name, revision);
                // Each UTF-16 unit becomes one char; for the generated ASCII names and revisions
                // that is one byte per character.
                std::string bytes(content.begin(), content.end());
                // The revision file is named "_" plus the kind's extension, for example "_mbfprt".
                ok &= trelFileSystem::WriteFile(revFolder + u"_" + Extension(d.kind), bytes) == kWinErrorSuccess;
            }
        }
    }
    return ok;
}
