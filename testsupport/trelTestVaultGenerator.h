#pragma once
// A generated vault for tests and benchmarks: projects with sub-projects,
// assemblies, parts, drawings and other documents (attachments), their
// revisions, configurations, properties (Description, Number and five custom
// properties), references and where-used tables, treeinfo and tree files,
// written in the server's own table-file formats.
//
// How to use: fill a trelTestVaultShape (the seed and the sizes; the same shape
// always gives the same vault, byte for byte), call trel_MakeTestVaultModel
// to get the model (what the vault holds: every project, document, link and
// property value, and the tree rows the project tree files get), then
// trel_WriteTestVault(model, root) to write it below a vault root, typically
// a trelTempVault's Root(). Start the server's managers on it as a test does
// on any vault (install an object manager, then Init(false), or the single
// loads: InitProjects, the definitions' Load, dpInitialize, InitMemTree), and
// check the server's answers against the model. Documents are numbered in one
// sequence across the vault ("a000012.mbfasm", "p000013.mbfprt",
// "d000014.mbfdrw", "o000015.pdf"); a document references only documents
// numbered before it, so the references form no loop (tests that need a loop
// add the rows themselves). Sizes of 10,000 and 100,000 documents are meant
// for benchmarks; revisionFiles off skips the revision files themselves
// (nothing in the tables depends on them).
//
// What is written (R the root, P a project, F a document's folder, V a
// revision): R "tvxrc\cust_prop_defs.trel" (the five custom definitions and
// the reserved rows, as the definitions manager writes it), R
// "tvxrc\projects.trel"; P "tvxrc\attributes.trel", "treeinfo.trel",
// "tree.trel"; F "revisions.trel"; V "properties.trel", "zqconfig.trel"
// (parts and assemblies), "references.trel" and "whereused.trel" (version 4,
// latest revision only, when not empty) and the revision file "_<ext>".
// Nothing is owned, no history, users or access tables are written: every
// project is unrestricted.
//
// Thread-safety: plain functions over their arguments.
#include "platform/trelString.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct trelTestVaultShape {
    uint64_t seed = 1;
    int documents = 1000;
    // Top-level projects; below each, subProjects children per level, down
    // to subProjectDepth levels (0: no sub-projects).
    int topProjects = 4;
    int subProjects = 2;
    int subProjectDepth = 1;
    // Mix of document kinds in percent; the rest are other documents.
    int assemblyPercent = 15;
    int partPercent = 50;
    int drawingPercent = 25;
    // Each document has 1..maxRevisions revisions ("A", "B", ...), each part
    // and assembly 1..maxConfigurations configurations ("Default",
    // "Config2", ...), each assembly 1..maxReferences references.
    int maxRevisions = 2;
    int maxConfigurations = 2;
    // Parts and assemblies without any configuration (no configuration
    // table; their links name no configuration), in percent.
    int noConfigurationPercent = 25;
    int maxReferences = 4;
    // How often a reference stays within its document's project.
    int sameProjectPercent = 80;
    bool revisionFiles = true;
    // Off: the vault defines no custom property, and no document has a
    // custom value (a vault whose clients check documents in with their
    // description and number alone).
    bool customProperties = true;
};

enum class trelGenKind { Assembly, Part, Drawing, Other };

// One row of a references table (and, seen from the target, of its
// where-used table).
struct trelGenLink {
    size_t source = 0;              // the referencing document
    size_t target = 0;              // the referenced document
    trelString sourceConfiguration; // empty for drawings and other documents
    trelString targetConfiguration;
    int quantity = 1;
    int linkType = 0; // 1: an attachment (other documents)
};

struct trelGenDocument {
    trelString name;
    trelGenKind kind = trelGenKind::Other;
    size_t project = 0;
    trelString number;
    trelString description;
    std::vector<trelString> revisions;      // in check-in order; the last is the latest
    std::vector<trelString> configurations; // some parts and assemblies
    std::vector<trelString> customValues;   // one per custom property
    std::vector<size_t> references;         // indices into the model's links
    std::vector<size_t> whereUsed;          // indices into the model's links
    int createdTime = 0;                    // of the latest revision
    int modifiedTime = 0;
    const trelString& LatestRevision() const { return revisions.back(); }
    bool IsModel() const { return kind == trelGenKind::Assembly || kind == trelGenKind::Part; }
};

struct trelGenTreeRow {
    int depth = 0;
    size_t document = 0;
};

struct trelGenProject {
    trelString name;
    trelString description;
    trelString parent;                // empty for a top-level project
    int depth = 0;                    // 0 for a top-level project
    std::vector<size_t> children;     // sub-projects, sorted by name
    std::vector<size_t> documents;    // in numbering order
    std::vector<trelGenTreeRow> tree; // the rows of its tree file
};

struct trelTestVaultModel {
    std::vector<trelString> customProperties;
    std::vector<trelGenProject> projects; // pre-order, siblings sorted
    std::vector<trelGenDocument> documents;
    std::vector<trelGenLink> links;
    bool revisionFiles = true;

    // Index of the document or project, compared without regard to case; -1.
    int FindDocument(trelStringView name) const;
    int FindProject(trelStringView name) const;
    // Per-configuration property values of a part or assembly.
    static trelString ConfigurationDescription(const trelGenDocument& doc, trelStringView configuration);
    static trelString ConfigurationNumber(const trelGenDocument& doc, trelStringView configuration);
};

trelTestVaultModel trel_MakeTestVaultModel(const trelTestVaultShape& shape);

// Writes the vault below root (Windows form, ending in '\'); true when every
// folder and file was written.
bool trel_WriteTestVault(const trelTestVaultModel& model, trelStringView root);

// The bytes of a table file as the table writer writes them: the mark, the
// header ("#<index column>" when one is given, "#D<rows>\t<columns>"), then
// each row's cells, escaped, joined by TAB and ended by CR LF.
std::string trel_TestTableBytes(const std::vector<std::vector<trelString>>& rows, int columns, int indexColumn = -1);
