/*
 * Walks a .NET assembly image held in memory and decides whether its headers, metadata tables,
 * signatures and method bodies agree with one another. Reads go through Bytes, which refuses to
 * leave its span, and a broken rule throws a Failure that the two public functions at the end turn
 * into a result. Checker runs its steps in a fixed order because later steps index with values
 * that earlier ones have proved: sections before metadata, row counts before cells, cells before
 * owners, signatures and code. It holds views into the image, so the image must outlive the
 * Checker.
 */
#include "scripting/runtime/ImageCheck.h"

#include "scripting/runtime/SignatureCheck.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace Quillan::Interp {
namespace {

using Kind = ImageCheckResult::Kind;

// Thrown by value from any depth of the check and caught by type in the two public functions. It
// does not derive from std::exception, so a handler for that type placed in between would not stop
// it.
struct Failure {
    Kind kind;
    std::string problem;
};

// Because this never returns, callers may leave a variable unset on the failing branch or end a
// value-returning function with it. The default kind is Damaged; the few places that find
// something other than an assembly pass NotAnImage.
[[noreturn]] void Fail(std::string problem, Kind kind = Kind::Damaged) { throw Failure{kind, std::move(problem)}; }

// Digits are taken from the low end and inserted at the front, so 0x2A gives "a", then "2a", then
// "0x2a". The loop body runs before the test, which is why zero comes out as "0x0" and not as a
// bare prefix.
std::string Hex(std::uint64_t v) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    return "0x" + s;
}

// Little-endian reads, every one bounds-checked against its span.
class Bytes {
public:
    // Both members are views: neither the bytes nor the text of `what` is copied. A Bytes kept in
    // a field therefore needs a name that lives as long as it does, such as a literal.
    explicit Bytes(std::span<const std::uint8_t> b, std::string_view what) : b_(b), what_(what) {}
    std::size_t size() const { return b_.size(); }
    std::span<const std::uint8_t> span() const { return b_; }
    // The count is compared with what remains after the offset rather than added to it, so a huge
    // count cannot wrap round. With 10 bytes, offset 8 and count 3 fails because 3 > 2, while
    // offset 10 with count 0 passes.
    bool Has(std::uint64_t offset, std::uint64_t count) const {
        return offset <= b_.size() && count <= b_.size() - offset;
    }
    // Turns a failed Has into a Failure. Callers that want another message or kind ask Has first
    // and call Fail themselves.
    void Need(std::uint64_t offset, std::uint64_t count) const {
        if (!Has(offset, count))
            Fail(std::string(what_) + ": " + std::to_string(count) + " bytes at " + Hex(offset) +
                 " lie past its end (" + std::to_string(b_.size()) + " bytes)");
    }
    std::uint8_t U8(std::uint64_t o) const { Need(o, 1); return b_[o]; }
    std::uint16_t U16(std::uint64_t o) const {
        Need(o, 2);
        return static_cast<std::uint16_t>(b_[o] | (b_[o + 1] << 8));
    }
    // Each byte is widened to 32 bits before its shift. Left as int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    std::uint32_t U32(std::uint64_t o) const {
        Need(o, 4);
        return static_cast<std::uint32_t>(b_[o]) | (static_cast<std::uint32_t>(b_[o + 1]) << 8) |
               (static_cast<std::uint32_t>(b_[o + 2]) << 16) | (static_cast<std::uint32_t>(b_[o + 3]) << 24);
    }
    std::uint64_t U64(std::uint64_t o) const { return U32(o) | (static_cast<std::uint64_t>(U32(o + 4)) << 32); }
    // The result counts offsets from its own start and is bounded by its own length, so a reader
    // given a sub-span cannot stray into neighbouring bytes of the image.
    Bytes Sub(std::uint64_t offset, std::uint64_t count, std::string_view what) const {
        Need(offset, count);
        return Bytes(b_.subspan(offset, count), what);
    }

private:
    std::span<const std::uint8_t> b_;
    std::string_view what_;
};

// ---- the metadata table schema -------------------------------------------

enum Table : int {
    // These values do three jobs: they index the per-table arrays, they are the bit positions in
    // the table stream's mask of present tables, and they are the top byte of a metadata token.
    // They must keep the numbers of the file format.
    Module = 0x00, TypeRef = 0x01, TypeDef = 0x02, FieldPtr = 0x03, Field = 0x04, MethodPtr = 0x05,
    MethodDef = 0x06, ParamPtr = 0x07, Param = 0x08, InterfaceImpl = 0x09, MemberRef = 0x0A,
    Constant = 0x0B, CustomAttribute = 0x0C, FieldMarshal = 0x0D, DeclSecurity = 0x0E,
    ClassLayout = 0x0F, FieldLayout = 0x10, StandAloneSig = 0x11, EventMap = 0x12, EventPtr = 0x13,
    Event = 0x14, PropertyMap = 0x15, PropertyPtr = 0x16, Property = 0x17, MethodSemantics = 0x18,
    MethodImpl = 0x19, ModuleRef = 0x1A, TypeSpec = 0x1B, ImplMap = 0x1C, FieldRVA = 0x1D,
    EncLog = 0x1E, EncMap = 0x1F, Assembly = 0x20, AssemblyProcessor = 0x21, AssemblyOS = 0x22,
    AssemblyRef = 0x23, AssemblyRefProcessor = 0x24, AssemblyRefOS = 0x25, File = 0x26,
    ExportedType = 0x27, ManifestResource = 0x28, NestedClass = 0x29, GenericParam = 0x2A,
    MethodSpec = 0x2B, GenericParamConstraint = 0x2C,
};
// One past the highest table, 0x2C, so it sizes the arrays and also marks the first bit of the
// mask that has no table.
constexpr int kTableCount = 0x2D;
constexpr int kNone = -1;  // an unused tag of a coded index

// The order is that of the array in Info, which is indexed by the enumerator's value. A new kind
// must be added at the same position in both.
enum class Coded {
    TypeDefOrRef, HasConstant, HasCustomAttribute, HasFieldMarshal, HasDeclSecurity, MemberRefParent,
    HasSemantics, MethodDefOrRef, MemberForwarded, Implementation, CustomAttributeType,
    ResolutionScope, TypeOrMethodDef,
};

// The low `bits` bits of a coded index are a tag and the rest is a row number; the tag's position
// in `tables` gives the table. With 2 bits and {TypeDef, TypeRef, TypeSpec}, 0x0D is binary 1101:
// tag 1, row 3, so row 3 of TypeRef.
struct CodedInfo {
    int bits;
    std::vector<int> tables;
};

// Built once, on first use. The order within each list is part of the format, since the position
// is the tag; gaps are filled with kNone so that later tags keep their numbers. A list may be
// shorter than its tag range: five bits give 32 tags, but 22 tables are listed.
const CodedInfo& Info(Coded c) {
    static const std::array<CodedInfo, 13> infos = {{
        {2, {TypeDef, TypeRef, TypeSpec}},
        {2, {Field, Param, Property}},
        {5, {MethodDef, Field, TypeRef, TypeDef, Param, InterfaceImpl, MemberRef, Module, DeclSecurity,
             Property, Event, StandAloneSig, ModuleRef, TypeSpec, Assembly, AssemblyRef, File, ExportedType,
             ManifestResource, GenericParam, GenericParamConstraint, MethodSpec}},
        {1, {Field, Param}},
        {2, {TypeDef, MethodDef, Assembly}},
        {3, {TypeDef, TypeRef, ModuleRef, MethodDef, TypeSpec}},
        {1, {Event, Property}},
        {1, {MethodDef, MemberRef}},
        {1, {Field, MethodDef}},
        {2, {File, AssemblyRef, ExportedType}},
        {3, {kNone, kNone, MethodDef, MemberRef, kNone}},
        {2, {Module, ModuleRef, AssemblyRef, TypeRef}},
        {1, {TypeDef, MethodDef}},
    }};
    return infos[static_cast<std::size_t>(c)];
}

// What a cell holds decides both its width and its check. U8Pad is one byte of value and one of
// padding. Index names one row and may not be 0, while List names the first row of a run and may
// also point one past the end of the table.
enum class Col { U8Pad, U16, U32, Str, Guid, Blob, Index, List, Code };

struct Column {
    Col col;
    int table = 0;           // Index / List: the table pointed into
    Coded coded{};           // Code
    const char* name = "";
};

// Shorthands that keep the schema below readable. Each fills the one field its kind uses and
// leaves the rest at defaults, which are not looked at for that kind.
Column U16(const char* n) { return {Col::U16, 0, {}, n}; }
Column U32(const char* n) { return {Col::U32, 0, {}, n}; }
Column Str(const char* n) { return {Col::Str, 0, {}, n}; }
Column Gd(const char* n) { return {Col::Guid, 0, {}, n}; }
Column Bl(const char* n) { return {Col::Blob, 0, {}, n}; }
Column Ix(int t, const char* n) { return {Col::Index, t, {}, n}; }
Column Ls(int t, const char* n) { return {Col::List, t, {}, n}; }
Column Cd(Coded c, const char* n) { return {Col::Code, 0, c, n}; }

struct TableSchema {
    const char* name;
    std::vector<Column> columns;
};

// Entries stand in the order of Table, and the columns in the order they have in the file. The
// checks below name columns by number, as in Cell(TypeDef, r, 4) for FieldList, so inserting or
// moving a column changes both the computed row size and what those calls read.
const std::array<TableSchema, kTableCount>& Schema() {
    static const std::array<TableSchema, kTableCount> schema = {{
        {"Module", {U16("Generation"), Str("Name"), Gd("Mvid"), Gd("EncId"), Gd("EncBaseId")}},
        {"TypeRef", {Cd(Coded::ResolutionScope, "ResolutionScope"), Str("TypeName"), Str("TypeNamespace")}},
        {"TypeDef", {U32("Flags"), Str("TypeName"), Str("TypeNamespace"), Cd(Coded::TypeDefOrRef, "Extends"),
                     Ls(Field, "FieldList"), Ls(MethodDef, "MethodList")}},
        {"FieldPtr", {Ix(Field, "Field")}},
        {"Field", {U16("Flags"), Str("Name"), Bl("Signature")}},
        {"MethodPtr", {Ix(MethodDef, "Method")}},
        {"MethodDef", {U32("RVA"), U16("ImplFlags"), U16("Flags"), Str("Name"), Bl("Signature"),
                       Ls(Param, "ParamList")}},
        {"ParamPtr", {Ix(Param, "Param")}},
        {"Param", {U16("Flags"), U16("Sequence"), Str("Name")}},
        {"InterfaceImpl", {Ix(TypeDef, "Class"), Cd(Coded::TypeDefOrRef, "Interface")}},
        {"MemberRef", {Cd(Coded::MemberRefParent, "Class"), Str("Name"), Bl("Signature")}},
        {"Constant", {{Col::U8Pad, 0, {}, "Type"}, Cd(Coded::HasConstant, "Parent"), Bl("Value")}},
        {"CustomAttribute", {Cd(Coded::HasCustomAttribute, "Parent"), Cd(Coded::CustomAttributeType, "Type"),
                             Bl("Value")}},
        {"FieldMarshal", {Cd(Coded::HasFieldMarshal, "Parent"), Bl("NativeType")}},
        {"DeclSecurity", {U16("Action"), Cd(Coded::HasDeclSecurity, "Parent"), Bl("PermissionSet")}},
        {"ClassLayout", {U16("PackingSize"), U32("ClassSize"), Ix(TypeDef, "Parent")}},
        {"FieldLayout", {U32("Offset"), Ix(Field, "Field")}},
        {"StandAloneSig", {Bl("Signature")}},
        {"EventMap", {Ix(TypeDef, "Parent"), Ls(Event, "EventList")}},
        {"EventPtr", {Ix(Event, "Event")}},
        {"Event", {U16("EventFlags"), Str("Name"), Cd(Coded::TypeDefOrRef, "EventType")}},
        {"PropertyMap", {Ix(TypeDef, "Parent"), Ls(Property, "PropertyList")}},
        {"PropertyPtr", {Ix(Property, "Property")}},
        {"Property", {U16("Flags"), Str("Name"), Bl("Type")}},
        {"MethodSemantics", {U16("Semantics"), Ix(MethodDef, "Method"), Cd(Coded::HasSemantics, "Association")}},
        {"MethodImpl", {Ix(TypeDef, "Class"), Cd(Coded::MethodDefOrRef, "MethodBody"),
                        Cd(Coded::MethodDefOrRef, "MethodDeclaration")}},
        {"ModuleRef", {Str("Name")}},
        {"TypeSpec", {Bl("Signature")}},
        {"ImplMap", {U16("MappingFlags"), Cd(Coded::MemberForwarded, "MemberForwarded"), Str("ImportName"),
                     Ix(ModuleRef, "ImportScope")}},
        {"FieldRVA", {U32("RVA"), Ix(Field, "Field")}},
        {"EncLog", {U32("Token"), U32("FuncCode")}},
        {"EncMap", {U32("Token")}},
        {"Assembly", {U32("HashAlgId"), U16("MajorVersion"), U16("MinorVersion"), U16("BuildNumber"),
                      U16("RevisionNumber"), U32("Flags"), Bl("PublicKey"), Str("Name"), Str("Culture")}},
        {"AssemblyProcessor", {U32("Processor")}},
        {"AssemblyOS", {U32("OSPlatformID"), U32("OSMajorVersion"), U32("OSMinorVersion")}},
        {"AssemblyRef", {U16("MajorVersion"), U16("MinorVersion"), U16("BuildNumber"), U16("RevisionNumber"),
                         U32("Flags"), Bl("PublicKeyOrToken"), Str("Name"), Str("Culture"), Bl("HashValue")}},
        {"AssemblyRefProcessor", {U32("Processor"), Ix(AssemblyRef, "AssemblyRef")}},
        {"AssemblyRefOS", {U32("OSPlatformId"), U32("OSMajorVersion"), U32("OSMinorVersion"),
                           Ix(AssemblyRef, "AssemblyRef")}},
        {"File", {U32("Flags"), Str("Name"), Bl("HashValue")}},
        {"ExportedType", {U32("Flags"), U32("TypeDefId"), Str("TypeName"), Str("TypeNamespace"),
                          Cd(Coded::Implementation, "Implementation")}},
        {"ManifestResource", {U32("Offset"), U32("Flags"), Str("Name"), Cd(Coded::Implementation, "Implementation")}},
        {"NestedClass", {Ix(TypeDef, "NestedClass"), Ix(TypeDef, "EnclosingClass")}},
        {"GenericParam", {U16("Number"), U16("Flags"), Cd(Coded::TypeOrMethodDef, "Owner"), Str("Name")}},
        {"MethodSpec", {Cd(Coded::MethodDefOrRef, "Method"), Bl("Instantiation")}},
        {"GenericParamConstraint", {Ix(GenericParam, "Owner"), Cd(Coded::TypeDefOrRef, "Constraint")}},
    }};
    return schema;
}

// ---- the image -----------------------------------------------------------

struct Section {
    // The size kept is that of the bytes present in the file, not the size in memory, because a
    // check can read nothing beyond the raw data.
    std::uint32_t va, rawSize, rawPtr;
};

// One Checker serves one image and one run. Its fields start empty and are filled step by step, so
// a method may rely on a field only after the step that sets it.
class Checker {
public:
    explicit Checker(std::span<const std::uint8_t> image) : file_(image, "the image") {}

    // The order matters. Tables needs the streams and Cell needs the layout from Tables. Rows
    // proves that row numbers exist before Chains and Members follow them, Lists proves the order
    // that Owners relies on, and Members computes the owners and generic counts that Signatures
    // uses. Method bodies come after the signatures whose counts they read.
    void Run() {
        Headers();
        MetadataRoot();
        Tables();
        Rows();
        Lists();
        Chains();
        Members();
        Signatures();
        MethodBodies();
        FieldRvas();
        Resources();
    }

    // Headers and metadata root only, for FindMetadataStream.
    std::optional<StreamPlace> Stream(std::string_view name) {
        // Two steps are enough to place a stream, so faults in tables or code do not stop the
        // lookup. MetadataRoot does walk the user strings, however, so a bad entry there fails it
        // for the other streams too.
        Headers();
        MetadataRoot();
        // The table stream is asked for as "#~" even when the image calls it "#-", because
        // MetadataRoot puts both in the same slot. A name that is not listed here leaves a null
        // slot and yields no place.
        const std::optional<Bytes>* slot = name == "#Strings" ? &strings_ : name == "#US" ? &us_
            : name == "#Blob" ? &blob_ : name == "#GUID" ? &guid_ : name == "#~" ? &tables_ : nullptr;
        if (!slot || !*slot) return std::nullopt;
        // Each stream is a view into the image's own bytes, so subtracting the two start pointers
        // gives a file offset. The offset stays meaningful after the Checker is gone.
        return StreamPlace{static_cast<std::size_t>((*slot)->span().data() - file_.span().data()), (*slot)->size()};
    }

private:
    Bytes file_;
    std::vector<Section> sections_;
    std::uint32_t resourcesRva_ = 0, resourcesSize_ = 0;
    // Streams found by MetadataRoot. The tables and strings are required; the other three may be
    // absent, so code that uses them has to test first or rest on an earlier check.
    std::optional<Bytes> strings_, us_, blob_, guid_, tables_;
    // One flag per byte of the user-string heap, true where an entry starts. Code looks a string
    // token's offset up here.
    std::vector<bool> userStringStarts_;
    // Tables not in the image keep 0 rows, so a reference into one fails the ordinary range test
    // with no special case.
    std::array<std::uint32_t, kTableCount> rows_{};
    // Offsets are from the start of the table stream, not of the file.
    std::array<std::uint64_t, kTableCount> tableOffset_{};
    // The byte width of each column, in schema order. Heap sizes and row counts decide them, so
    // they differ from image to image.
    std::array<std::vector<std::uint8_t>, kTableCount> widths_;
    std::array<std::uint32_t, kTableCount> rowSize_{};
    int stringWidth_ = 2, guidWidth_ = 2, blobWidth_ = 2;

    // The file offset of `count` bytes at an RVA, which must lie in one section's raw data.
    std::uint64_t Map(std::uint32_t rva, std::uint32_t count, std::string_view what) const {
        // Once the first comparison has passed, rva - s.va cannot go below zero. For a section at
        // 0x2000 with 0x400 raw bytes at file offset 0x200, RVA 0x2050 gives 0x250 and leaves room
        // for 0x3B0 bytes.
        for (const Section& s : sections_) {
            if (rva < s.va || rva - s.va >= s.rawSize) continue;
            // The first section that holds the start decides. A range that runs past its raw data
            // fails here and is not continued in the next section, because the two need not be
            // neighbours in the file.
            if (count > s.rawSize - (rva - s.va))
                Fail(std::string(what) + " at RVA " + Hex(rva) + " runs past its section");
            return static_cast<std::uint64_t>(s.rawPtr) + (rva - s.va);
        }
        // Also reached by an RVA in the part of a section that exists in memory but has no bytes
        // in the file.
        Fail(std::string(what) + " at RVA " + Hex(rva) + " lies in no section");
    }

    void Headers() {
        // The 0x40 bytes asked for cover the read at 0x3C, whose four bytes end exactly at 0x40.
        if (file_.size() < 0x40 || file_.U16(0) != 0x5A4D)
            Fail("it does not start with an MZ header", Kind::NotAnImage);
        std::uint32_t pe = file_.U32(0x3C);
        // Has comes first so that an offset past the end is reported as not an image; letting U32
        // fail by itself would report it as damaged.
        if (!file_.Has(pe, 4) || file_.U32(pe) != 0x00004550)
            Fail("it has no PE signature", Kind::NotAnImage);
        std::uint64_t coff = pe + 4;
        std::uint16_t sectionCount = file_.U16(coff + 2);
        std::uint16_t optSize = file_.U16(coff + 16);
        std::uint64_t opt = coff + 20;
        std::uint16_t magic = file_.U16(opt);
        std::uint64_t dirs;
        std::uint32_t dirCount;
        // The two optional header forms differ in the width of some fields, so the directory count
        // sits at 92 in one and 108 in the other. In both, the directories start four bytes after
        // it.
        if (magic == 0x10B) {
            dirCount = file_.U32(opt + 92);
            dirs = opt + 96;
        } else if (magic == 0x20B) {
            dirCount = file_.U32(opt + 108);
            dirs = opt + 112;
        } else {
            Fail("its optional header has the unknown magic " + Hex(magic));
        }
        // The CLI header is directory 14, so at least 15 entries are needed for it to exist.
        if (dirCount < 15 || dirCount > 16) Fail("it has " + std::to_string(dirCount) + " data directories");
        if (dirs + 15ull * 8 > opt + optSize)
            Fail("its data directories lie outside its optional header");
        if (sectionCount == 0 || sectionCount > 96) Fail("it has " + std::to_string(sectionCount) + " sections");
        // The section table follows the optional header by its stated size, not by its known
        // layout, so a wrong size moves these reads.
        std::uint64_t table = opt + optSize;
        file_.Need(table, 40ull * sectionCount);
        for (std::uint16_t i = 0; i < sectionCount; ++i) {
            std::uint64_t h = table + 40ull * i;
            Section s{file_.U32(h + 12), file_.U32(h + 16), file_.U32(h + 20)};
            // A section without raw bytes is accepted wherever it points. Map never chooses one,
            // since no distance from its start is below a raw size of 0.
            if (s.rawSize && !file_.Has(s.rawPtr, s.rawSize))
                Fail("section " + std::to_string(i) + " lies past the end of the image");
            // With this, the end of a section's raw data fits in 32 bits, so adding an offset and
            // length that Map has accepted to an RVA cannot wrap.
            if (s.va > 0xFFFFFFFFu - s.rawSize) Fail("section " + std::to_string(i) + " wraps the address space");
            sections_.push_back(s);
        }
        // Every directory lies in a section (the certificate table, 4, is
        // placed by file offset); Mono reads the debug directory's entries.
        for (std::uint32_t d = 0; d < dirCount; ++d) {
            std::uint32_t rva = file_.U32(dirs + 8ull * d), size = file_.U32(dirs + 8ull * d + 4);
            if (d == 4 || d == 15) continue;
            // An entry with an address but no size must still point into a section, so one byte is
            // asked for. An entry that is zero in both fields counts as absent.
            if (size || rva) Map(rva, size ? size : 1, "data directory " + std::to_string(d));
            if (d == 6 && size) {
                // Entries are 28 bytes each, and the loop below divides by that. A remainder would
                // leave a partial entry at the end.
                if (size % 28) Fail("its debug directory is not a whole number of entries");
                std::uint64_t at = Map(rva, size, "the debug directory");
                for (std::uint32_t e = 0; e < size / 28; ++e) {
                    std::uint32_t dataSize = file_.U32(at + 28ull * e + 16);
                    std::uint32_t dataRva = file_.U32(at + 28ull * e + 20);
                    std::uint32_t dataPtr = file_.U32(at + 28ull * e + 24);
                    // An entry gives its data twice, by file offset and by RVA. The file offset is
                    // tested whenever there is data; the RVA may be 0 for data that is not mapped
                    // into memory.
                    if (dataSize && !file_.Has(dataPtr, dataSize))
                        Fail("debug directory entry " + std::to_string(e) + " lies past the end of the image");
                    if (dataSize && dataRva) Map(dataRva, dataSize, "debug directory entry " + std::to_string(e));
                }
            }
        }
        std::uint32_t cliRva = file_.U32(dirs + 14 * 8);
        std::uint32_t cliSize = file_.U32(dirs + 14 * 8 + 4);
        // A native library gets this far with sound headers, so the result is NotAnImage rather
        // than Damaged.
        if (cliRva == 0) Fail("it is a PE file without a CLI header (not an assembly)", Kind::NotAnImage);
        if (cliSize < 72) Fail("its CLI header is " + std::to_string(cliSize) + " bytes");
        // The header is cut out as its own span, so the offsets below are relative to it and
        // cannot read past its 72 bytes.
        Bytes cli = file_.Sub(Map(cliRva, 72, "the CLI header"), 72, "the CLI header");
        if (cli.U32(0) < 72) Fail("its CLI header gives its size as " + std::to_string(cli.U32(0)));
        std::uint32_t mdRva = cli.U32(8), mdSize = cli.U32(12);
        // Sixteen bytes is the fixed part of the metadata root, up to and including the length of
        // the version string.
        if (mdSize < 16) Fail("its metadata is " + std::to_string(mdSize) + " bytes");
        // Mapping the full size here puts the metadata in one section. The streams can then be
        // tested against the metadata alone.
        metadataOffset_ = Map(mdRva, mdSize, "the metadata");
        metadataSize_ = mdSize;
        resourcesRva_ = cli.U32(24);
        resourcesSize_ = cli.U32(28);
        // Proves the whole resource range once. Resources relies on this when it adds an offset to
        // the start address.
        if (resourcesSize_) Map(resourcesRva_, resourcesSize_, "the resources");
        std::uint32_t snRva = cli.U32(32), snSize = cli.U32(36);
        if (snSize) Map(snRva, snSize, "the strong name signature");
        std::uint32_t entry = cli.U32(20);
        entryPoint_ = entry;
    }

    std::uint64_t metadataOffset_ = 0;
    std::uint32_t metadataSize_ = 0;
    std::uint32_t entryPoint_ = 0;

    void MetadataRoot() {
        Bytes md = file_.Sub(metadataOffset_, metadataSize_, "the metadata");
        if (md.U32(0) != 0x424A5342) Fail("its metadata root has no BSJB signature");
        std::uint32_t versionLength = md.U32(12);
        // The length is stored already padded to a multiple of four, and the fields after the
        // string are found by adding it.
        if (versionLength == 0 || versionLength > 256 || versionLength % 4)
            Fail("its metadata version string is " + std::to_string(versionLength) + " bytes");
        md.Need(16, versionLength);
        bool terminated = false;
        // A zero anywhere in the padded string is enough, since a reader of C strings stops at the
        // first one.
        for (std::uint32_t i = 0; i < versionLength; ++i) terminated = terminated || md.U8(16 + i) == 0;
        if (!terminated) Fail("its metadata version string is not terminated");
        // Two flag bytes stand between the version string and the stream count. With a 12-byte
        // version, the count is read at 16 + 12 + 2 = 30 and the first stream header starts at 32.
        std::uint64_t p = 16 + versionLength + 2;
        std::uint16_t streams = md.U16(p);
        p += 2;
        if (streams == 0 || streams > 8) Fail("its metadata has " + std::to_string(streams) + " streams");
        for (std::uint16_t i = 0; i < streams; ++i) {
            std::uint32_t offset = md.U32(p), size = md.U32(p + 4);
            p += 8;
            std::string name;
            for (int n = 0;; ++n) {
                // Limits the search for the terminator to 32 bytes, so a damaged name cannot
                // swallow the headers that follow it.
                if (n >= 32) Fail("metadata stream " + std::to_string(i) + " has no terminated name");
                char c = static_cast<char>(md.U8(p + n));
                if (!c) break;
                name += c;
            }
            // Names are padded to four bytes, terminator included. "#~" takes (2 + 4) & ~3 = 4
            // bytes and "#Strings" takes (8 + 4) & ~3 = 12, the extra four being there for its
            // terminator.
            p += (name.size() + 4) & ~std::size_t{3};
            if (!md.Has(offset, size)) Fail("metadata stream " + name + " lies past the metadata");
            Bytes stream = md.Sub(offset, size, "a metadata stream");
            // An unknown name leaves a null slot and is refused below. "#~" and "#-" share a slot,
            // so an image that has both is reported as having the stream twice.
            std::optional<Bytes>* slot = name == "#Strings" ? &strings_
                : name == "#US"                           ? &us_
                : name == "#Blob"                         ? &blob_
                : name == "#GUID"                         ? &guid_
                : name == "#~" || name == "#-"            ? &tables_
                                                          : nullptr;
            if (!slot) Fail("its metadata has the unknown stream \"" + Printable(name) + "\"");
            if (*slot) Fail("its metadata has the stream " + name + " twice");
            slot->emplace(stream);
        }
        if (!tables_) Fail("its metadata has no table stream");
        if (!strings_) Fail("its metadata has no string heap");
        // A string that starts inside the heap then ends inside it too, so one test of the start
        // offset is enough for each string column in Rows. An empty heap has no last byte to test.
        if (strings_->size() && strings_->U8(strings_->size() - 1) != 0)
            Fail("its string heap does not end with a terminator");
        if (guid_ && guid_->size() % 16) Fail("its GUID heap is not a whole number of GUIDs");
        if (us_) {
            // Filled in before code is looked at, because a string token in a method body is
            // checked against these starts.
            userStringStarts_.assign(us_->size(), false);
            WalkBlobs(*us_, "user string", &userStringStarts_);
        }
    }

    // The name comes from the image and may hold control bytes. Replacing those with '?' keeps the
    // message on one line and printable.
    static std::string Printable(const std::string& s) {
        std::string out;
        for (unsigned char c : s) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
        return out;
    }

    // A blob heap entry: compressed length, then the bytes. Returns the entry's end.
    static std::uint64_t BlobEnd(const Bytes& heap, std::uint64_t at, std::string_view what,
                                 std::uint64_t* payload = nullptr) {
        // The top bits of the first byte give the size of the length field: 0 for one byte, 10 for
        // two, 110 for four. The bytes 0x81 0x02 give (1 << 8) | 2 = 258 with a header of 2, and
        // the next entry then lies 260 bytes on. A first byte of 0xE0 or more fits none of the
        // forms.
        std::uint8_t b = heap.U8(at);
        std::uint64_t length, header;
        if ((b & 0x80) == 0) {
            length = b;
            header = 1;
        } else if ((b & 0xC0) == 0x80) {
            length = ((b & 0x3Fu) << 8) | heap.U8(at + 1);
            header = 2;
        } else if ((b & 0xE0) == 0xC0) {
            length = ((b & 0x1Fu) << 24) | (static_cast<std::uint32_t>(heap.U8(at + 1)) << 16) |
                     (static_cast<std::uint32_t>(heap.U8(at + 2)) << 8) | heap.U8(at + 3);
            header = 4;
        } else {
            Fail(std::string(what) + " at " + Hex(at) + " has a bad length");
        }
        // The reads above have checked the length field; this checks the bytes it promises. The
        // largest length is below 2^29, so the 64-bit sums cannot wrap.
        if (!heap.Has(at + header, length)) Fail(std::string(what) + " at " + Hex(at) + " runs past its heap");
        // With the end and the length, a caller finds the first payload byte as end - length and
        // need not know how long the header was.
        if (payload) *payload = length;
        return at + header + length;
    }

    // The user-string heap is read by position from the code, entry after entry.
    static void WalkBlobs(const Bytes& heap, std::string_view what, std::vector<bool>* starts) {
        std::uint64_t at = 0;
        // Ends because BlobEnd moves at least one byte forward. The heap must divide exactly into
        // entries up to its last byte.
        while (at < heap.size()) {
            (*starts)[at] = true;
            // A string of n characters takes 2n + 1 bytes, so "Hi" has length 5. A length of 0 is
            // let through: it is what the empty first entry and zero padding at the end of the
            // heap look like.
            std::uint64_t length = 0;
            std::uint64_t end = BlobEnd(heap, at, what, &length);
            // Two bytes per character and a final flag byte.
            if (length % 2 == 0 && length != 0)
                Fail(std::string(what) + " at " + Hex(at) + " has an even length");
            at = end;
        }
    }

    // The table's row count alone decides the width: 65535 rows give two bytes and 65536 give
    // four.
    int IndexWidth(int table) const { return rows_[table] < 0x10000 ? 2 : 4; }
    int CodedWidth(Coded c) const {
        const CodedInfo& info = Info(c);
        // The tag takes bits away from the row number, and the widest need among the possible
        // tables counts. With a 2-bit tag, two bytes hold rows up to 16383, so a single table of
        // 16384 rows makes the column four bytes wide, whichever table its cells really name.
        std::uint32_t max = 0;
        for (int t : info.tables)
            if (t != kNone) max = std::max(max, rows_[t]);
        return max < (1u << (16 - info.bits)) ? 2 : 4;
    }

    void Tables() {
        const Bytes& t = *tables_;
        // One bit per heap tells whether offsets into it take four bytes. This has to be known
        // before any row can be measured.
        std::uint8_t heapSizes = t.U8(6);
        stringWidth_ = heapSizes & 1 ? 4 : 2;
        guidWidth_ = heapSizes & 2 ? 4 : 2;
        blobWidth_ = heapSizes & 4 ? 4 : 2;
        std::uint64_t valid = t.U64(8);
        // A set bit at or past kTableCount would mean a table of unknown row size, and the start
        // of nothing after it could be found. Shifting down and up again clears the known bits for
        // the message.
        if (valid >> kTableCount) Fail("its table stream names tables " + Hex(valid >> kTableCount << kTableCount) +
                                       " that do not exist");
        std::uint64_t p = 24;
        for (int i = 0; i < kTableCount; ++i)
            if (valid >> i & 1) {
                // Row counts are stored only for the tables whose bit is set, packed in table
                // order, so the position moves on just for those.
                rows_[i] = t.U32(p);
                p += 4;
                // A token has 24 bits for the row, hence the upper limit. A table that is marked
                // present but has no rows is refused too.
                if (rows_[i] == 0 || rows_[i] > 0x00FFFFFF)
                    Fail("its table " + std::string(Schema()[i].name) + " has " + std::to_string(rows_[i]) + " rows");
            }
        if (heapSizes & 0x40) p += 4;  // extra data
        if (rows_[Module] != 1) Fail("its Module table has " + std::to_string(rows_[Module]) + " rows");
        if (rows_[Assembly] > 1) Fail("its Assembly table has " + std::to_string(rows_[Assembly]) + " rows");
        // A second loop, because a column's width can depend on the row count of a later table:
        // TypeDef needs the counts of Field and MethodDef before its own rows can be measured.
        for (int i = 0; i < kTableCount; ++i) {
            std::uint32_t size = 0;
            for (const Column& c : Schema()[i].columns) {
                int w = 0;
                switch (c.col) {
                    case Col::U8Pad: case Col::U16: w = 2; break;
                    case Col::U32: w = 4; break;
                    case Col::Str: w = stringWidth_; break;
                    case Col::Guid: w = guidWidth_; break;
                    case Col::Blob: w = blobWidth_; break;
                    case Col::Index: case Col::List: w = IndexWidth(c.table); break;
                    case Col::Code: w = CodedWidth(c.coded); break;
                }
                // Absent tables get widths and an offset as well; with 0 rows they take up no
                // bytes.
                widths_[i].push_back(static_cast<std::uint8_t>(w));
                size += static_cast<std::uint32_t>(w);
            }
            rowSize_[i] = size;
            tableOffset_[i] = p;
            std::uint64_t bytes = static_cast<std::uint64_t>(size) * rows_[i];
            // The rows of a table are proved to lie in the stream as one block, and the next table
            // starts right after them.
            if (!t.Has(p, bytes)) Fail("its table " + std::string(Schema()[i].name) + " runs past the table stream");
            p += bytes;
        }
    }

    // Rows count from 1 as in the format, so the caller must pass 1 up to rows_[table]; row 0
    // would wrap. With columns of 2, 2 and 2 bytes, column 2 of row 3 is at the table's offset
    // plus 6 * 2 + 4 = 16.
    std::uint32_t Cell(int table, std::uint32_t row, int column) const {
        std::uint64_t at = tableOffset_[table] + static_cast<std::uint64_t>(rowSize_[table]) * (row - 1);
        for (int c = 0; c < column; ++c) at += widths_[table][c];
        int w = widths_[table][column];
        // A U8Pad column is two bytes wide but has one byte of value. Reading it as 16 bits would
        // mix the padding into the value.
        if (Schema()[table].columns[column].col == Col::U8Pad) return tables_->U8(at);
        return w == 2 ? tables_->U16(at) : tables_->U32(at);
    }

    std::string Place(int table, std::uint32_t row, int column) const {
        return "row " + std::to_string(row) + " of its table " + Schema()[table].name + ", column " +
               Schema()[table].columns[column].name;
    }

    // Coded columns that may say "none": a type's base, a type reference's
    // scope, where a resource or exported type lives.
    static bool Nullable(int table, int column) {
        return (table == TypeDef && column == 3) || (table == TypeRef && column == 0) ||
               (table == ManifestResource && column == 3) || (table == ExportedType && column == 4);
    }

    void Rows() {
        for (int t = 0; t < kTableCount; ++t) {
            const auto& columns = Schema()[t].columns;
            for (std::uint32_t r = 1; r <= rows_[t]; ++r)
                for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
                    std::uint32_t v = Cell(t, r, c);
                    const Column& col = columns[c];
                    switch (col.col) {
                        case Col::U8Pad: case Col::U16: case Col::U32: break;
                        case Col::Str:
                            // Offset 0 means the empty string and is allowed even when the heap
                            // has no bytes, which is what the lower limit of 1 provides for.
                            if (v >= std::max<std::size_t>(strings_->size(), 1))
                                Fail(Place(t, r, c) + ": string " + Hex(v) + " lies past the string heap");
                            break;
                        case Col::Guid:
                            // GUIDs are numbered from 1 in units of 16 bytes, and 0 means none. A
                            // heap of 32 bytes allows 1 and 2.
                            if (v && (!guid_ || v > guid_->size() / 16))
                                Fail(Place(t, r, c) + ": GUID " + std::to_string(v) + " is not in the GUID heap");
                            break;
                        case Col::Blob:
                            // Blob 0 stands for "no blob". It is accepted without a heap or with
                            // an empty one; in a heap with bytes it is decoded like the others.
                            if (!blob_) {
                                if (v) Fail(Place(t, r, c) + ": there is no blob heap");
                            } else if (v || blob_->size()) {
                                if (v >= blob_->size())
                                    Fail(Place(t, r, c) + ": blob " + Hex(v) + " lies past the blob heap");
                                BlobEnd(*blob_, v, Place(t, r, c) + ": the blob");
                            }
                            break;
                        case Col::Index:
                            if (v == 0) Fail(Place(t, r, c) + ": the row it names is null");
                            if (v > rows_[col.table])
                                Fail(Place(t, r, c) + ": row " + std::to_string(v) + " of " +
                                     Schema()[col.table].name + " does not exist");
                            break;
                        case Col::List:
                            // One past the last row is a valid start and means an empty list at
                            // the end. With 10 fields, a type whose list starts at 11 has none.
                            if (v == 0 || v > rows_[col.table] + 1)
                                Fail(Place(t, r, c) + ": list start " + std::to_string(v) + " of " +
                                     Schema()[col.table].name + " does not exist");
                            break;
                        case Col::Code: {
                            const CodedInfo& info = Info(col.coded);
                            std::uint32_t tag = v & ((1u << info.bits) - 1);
                            std::uint32_t row = v >> info.bits;
                            // Mono takes only 0 for "none"; a tag with row 0 it decodes as row -1.
                            if (v == 0 && !Nullable(t, c)) Fail(Place(t, r, c) + ": the coded index is null");
                            // Leaves the switch early: a permitted null would otherwise be refused
                            // by the test for row 0.
                            if (v == 0) break;
                            if (row == 0) Fail(Place(t, r, c) + ": the coded index " + Hex(v) + " names row 0");
                            // The tag can exceed the list, such as tag 3 among the three tables of
                            // TypeDefOrRef, or hit an unused place. The size is tested first so
                            // that the lookup after it stays inside the list.
                            if (tag >= info.tables.size() || info.tables[tag] == kNone)
                                Fail(Place(t, r, c) + ": the coded index " + Hex(v) + " has no table");
                            if (row > rows_[info.tables[tag]])
                                Fail(Place(t, r, c) + ": row " + std::to_string(row) + " of " +
                                     Schema()[info.tables[tag]].name + " does not exist");
                            break;
                        }
                    }
                }
        }
        // Names Mono looks types and members up by are never empty.
        for (std::uint32_t r = 1; r <= rows_[TypeDef]; ++r)
            if (Cell(TypeDef, r, 1) == 0) Fail(Place(TypeDef, r, 1) + ": the type has no name");
        // The numbers passed to Cell are positions in the schema: 3 is Name and 4 is Signature. A
        // non-zero signature also means that a blob heap exists, because Rows has refused such a
        // value without one.
        for (std::uint32_t r = 1; r <= rows_[MethodDef]; ++r)
            if (Cell(MethodDef, r, 3) == 0) Fail(Place(MethodDef, r, 3) + ": the method has no name");
        for (std::uint32_t r = 1; r <= rows_[MethodDef]; ++r)
            if (Cell(MethodDef, r, 4) == 0) Fail(Place(MethodDef, r, 4) + ": the method has no signature");
        for (std::uint32_t r = 1; r <= rows_[Field]; ++r)
            if (Cell(Field, r, 2) == 0) Fail(Place(Field, r, 2) + ": the field has no signature");
        for (std::uint32_t r = 1; r <= rows_[TypeRef]; ++r)
            if (Cell(TypeRef, r, 1) == 0) Fail(Place(TypeRef, r, 1) + ": the type reference has no name");
    }

    // Member lists run forward: each owner's list starts at or after the one before.
    void Lists() {
        // Equal starts are allowed and mean that the earlier row owns nothing. With starts 1, 4, 4
        // the first row owns 1 to 3 and the second none. A start that went back would give a
        // member two owners.
        auto ordered = [this](int table, int column) {
            std::uint32_t last = 1;
            for (std::uint32_t r = 1; r <= rows_[table]; ++r) {
                std::uint32_t v = Cell(table, r, column);
                if (v < last) Fail(Place(table, r, column) + ": the list starts before the one of the row before");
                last = v;
            }
        };
        ordered(TypeDef, 4);
        ordered(TypeDef, 5);
        ordered(MethodDef, 5);
        ordered(EventMap, 1);
        ordered(PropertyMap, 1);
    }

    // A type is never its own base or its own enclosing type, through any chain.
    void Chains() {
        std::uint32_t n = rows_[TypeDef];
        // Sized n + 1 so that row numbers index directly. 0 is no row and serves as the end of a
        // chain.
        std::vector<std::uint32_t> base(n + 1, 0), outer(n + 1, 0);
        for (std::uint32_t r = 1; r <= n; ++r) {
            std::uint32_t e = Cell(TypeDef, r, 3);
            // Only tag 0, a type of this image, can lead back to where it started. A base given as
            // a reference or a type specification ends the chain here.
            if ((e & 3) == 0) base[r] = e >> 2;
        }
        for (std::uint32_t r = 1; r <= rows_[NestedClass]; ++r) {
            std::uint32_t inner = Cell(NestedClass, r, 0), enclosing = Cell(NestedClass, r, 1);
            if (inner == 0 || enclosing == 0) Fail(Place(NestedClass, r, 0) + ": a nesting without its types");
            // A type has one enclosing type, so a second entry would overwrite the first and hide
            // a chain from the walk below.
            if (outer[inner]) Fail(Place(NestedClass, r, 0) + ": a type nested twice");
            outer[inner] = enclosing;
        }
        auto acyclic = [n](const std::vector<std::uint32_t>& next, const char* what) {
            for (std::uint32_t r = 1; r <= n; ++r) {
                std::uint32_t at = next[r];
                for (std::uint32_t steps = 0; at; ++steps) {
                    // Two tests are needed. The walk 1, 2, 1 returns to its start, but 1, 2, 3, 2,
                    // 3 never does, and the step count ends that one. A chain without a loop has
                    // at most n types, so the limit cannot refuse a good one.
                    if (at == r || steps > n)
                        Fail("type " + std::to_string(r) + " of its table TypeDef is its own " + what);
                    at = next[at];
                }
            }
        };
        acyclic(base, "base type");
        acyclic(outer, "enclosing type");
    }

    // The first byte of a signature says what it signs; Mono asserts on it
    // rather than checking it.
    std::uint8_t SignatureHead(std::uint32_t blob, std::string_view what) const {
        std::uint64_t length = 0;
        std::uint64_t end = BlobEnd(*blob_, blob, what, &length);
        // An empty payload has no first byte: end - length would then be the start of the next
        // entry, or the end of the heap.
        if (length == 0) Fail(std::string(what) + " is empty");
        return blob_->U8(end - length);
    }

    std::string StringAt(std::uint32_t offset) const {
        std::string out;
        // Stops at the terminator or at the end of the heap, whichever comes first. The text is
        // copied, so the result does not depend on the heap.
        for (std::uint64_t i = offset; i < strings_->size() && strings_->U8(i); ++i) out += static_cast<char>(strings_->U8(i));
        return out;
    }

    // The owner of each field and method (by the types' lists) and the
    // generic parameters of each type and method.
    std::vector<std::uint32_t> fieldOwner_, methodOwner_;
    // Indexed by row number like the owner lists, with slot 0 unused by real rows. A member that
    // no type's list covers keeps owner 0 and so reads 0 generic parameters.
    std::vector<int> typeGenerics_, methodGenerics_;

    // Must run after Lists: a type's members reach up to the start of the next type's list, which
    // is an owner's range only when the starts do not go back.
    void Owners() {
        fieldOwner_.assign(rows_[Field] + 1, 0);
        methodOwner_.assign(rows_[MethodDef] + 1, 0);
        for (std::uint32_t r = 1; r <= rows_[TypeDef]; ++r) {
            // The last type has no following row to end its list, so it takes what is left of the
            // table.
            std::uint32_t fieldEnd = r < rows_[TypeDef] ? Cell(TypeDef, r + 1, 4) : rows_[Field] + 1;
            std::uint32_t methodEnd = r < rows_[TypeDef] ? Cell(TypeDef, r + 1, 5) : rows_[MethodDef] + 1;
            for (std::uint32_t f = Cell(TypeDef, r, 4); f < fieldEnd && f <= rows_[Field]; ++f) fieldOwner_[f] = r;
            for (std::uint32_t m = Cell(TypeDef, r, 5); m < methodEnd && m <= rows_[MethodDef]; ++m) methodOwner_[m] = r;
        }
        typeGenerics_.assign(rows_[TypeDef] + 1, 0);
        methodGenerics_.assign(rows_[MethodDef] + 1, 0);
        for (std::uint32_t r = 1; r <= rows_[GenericParam]; ++r) {
            // The low bit of the coded owner tells a method (1) from a type (0), and the rest is
            // the row. Owner 7 adds one to method 3, owner 6 to type 3.
            std::uint32_t owner = Cell(GenericParam, r, 2);
            (owner & 1 ? methodGenerics_ : typeGenerics_)[owner >> 1]++;
        }
    }

    // Compares the cell as stored. For a coded column the caller must therefore pass the value
    // with its tag already in place, not a bare row number.
    bool HasRowNaming(int table, int column, std::uint32_t value) const {
        for (std::uint32_t r = 1; r <= rows_[table]; ++r)
            if (Cell(table, r, column) == value) return true;
        return false;
    }

    // What the flags of a row promise, the other tables hold: Mono asserts on
    // a field marked as having a default with no constant, or on a class whose
    // base is an interface.
    void Members() {
        Owners();
        constexpr std::uint32_t kInterface = 0x20;
        // Starts at row 2 because row 1 is the pseudo-type that holds global members and has no
        // base type, which the test for a class without a base would refuse.
        for (std::uint32_t r = 2; r <= rows_[TypeDef]; ++r) {
            std::uint32_t flags = Cell(TypeDef, r, 0), extends = Cell(TypeDef, r, 3);
            bool isInterface = flags & kInterface;
            if ((flags & 0x18) == 0x18) Fail(Place(TypeDef, r, 0) + ": the layout is not one Mono knows");
            if (isInterface && extends) Fail(Place(TypeDef, r, 3) + ": an interface has a base type");
            // System.Object, known here by name and namespace, is the one class that may lack a
            // base. It occurs when the image is the core library itself.
            if (!isInterface && !extends &&
                !(StringAt(Cell(TypeDef, r, 1)) == "Object" && StringAt(Cell(TypeDef, r, 2)) == "System"))
                Fail(Place(TypeDef, r, 3) + ": a class has no base type");
            // Can be tested only for bases in this image; for a reference, the flags of the type
            // are in another assembly.
            if ((extends & 3) == 0 && extends && (Cell(TypeDef, extends >> 2, 0) & kInterface))
                Fail(Place(TypeDef, r, 3) + ": the base type is an interface");
        }
        for (std::uint32_t r = 1; r <= rows_[Field]; ++r) {
            std::uint32_t flags = Cell(Field, r, 0);
            // The tag for Field is 0, so the coded value is the row shifted by two: field 5 is
            // looked for as 20.
            std::uint32_t parent = r << 2;  // HasConstant: Field
            if ((flags & 0x8000) && !HasRowNaming(Constant, 1, parent))
                Fail(Place(Field, r, 0) + ": the field has a default but no constant");
            if ((flags & 0x0100) && !HasRowNaming(FieldRVA, 1, r))
                Fail(Place(Field, r, 0) + ": the field has data but no data address");
            // A literal has no storage and its value is taken from the Constant table, so it must
            // be static (0x0010) and have a default (0x8000).
            if ((flags & 0x0040) && !((flags & 0x8000) && (flags & 0x0010)))
                Fail(Place(Field, r, 0) + ": a literal field is not static with a default");
            if ((flags & 0x0007) == 0x0007) Fail(Place(Field, r, 0) + ": the field's access is not one Mono knows");
        }
        for (std::uint32_t r = 1; r <= rows_[MethodDef]; ++r) {
            bool isStatic = Cell(MethodDef, r, 2) & 0x0010;
            bool hasThis = SignatureHead(Cell(MethodDef, r, 4), Place(MethodDef, r, 4)) & 0x20;
            // The flag and the signature state the same fact in opposite senses, so equal values
            // are the contradiction: static with a `this`, or an instance method without one.
            if (isStatic == hasThis) Fail(Place(MethodDef, r, 2) + ": static and the signature disagree");
        }
        for (std::uint32_t r = 1; r <= rows_[CustomAttribute]; ++r) {
            std::uint32_t type = Cell(CustomAttribute, r, 1);
            std::uint32_t row = type >> 3;
            // Rows has left just two possible tags here, 2 for MethodDef and 3 for MemberRef. A
            // stored value of 26 is tag 2, row 3. The name and signature sit in different columns
            // of the two tables, which is why each is chosen separately.
            bool def = (type & 7) == 2;
            std::string name = StringAt(def ? Cell(MethodDef, row, 3) : Cell(MemberRef, row, 1));
            std::uint8_t head = SignatureHead(def ? Cell(MethodDef, row, 4) : Cell(MemberRef, row, 2), Place(CustomAttribute, r, 1));
            if (name != ".ctor" || !(head & 0x20) || head == 0x06)
                Fail(Place(CustomAttribute, r, 1) + ": the attribute's constructor is no constructor");
        }
    }

    bool FieldIsStatic(std::uint32_t row) const { return Cell(Field, row, 0) & 0x0010; }

    std::span<const std::uint8_t> BlobSpan(std::uint32_t blob, std::string_view what) const {
        return BlobBytes(blob, what).span();
    }

    // Every signature decoded in full, every type it names in range and not
    // null; constants and attribute values sized by their types.
    void Signatures() {
        // Rows accepts no blob other than 0 when there is no heap, so there is nothing to decode,
        // and the calls below would read an absent heap.
        if (!blob_) return;
        SignatureTables tables{rows_[TypeDef], rows_[TypeRef], rows_[TypeSpec]};
        // Runs one column through the signature decoder. The decoder returns the problem as text,
        // and an empty text means that it found none.
        auto check = [&](int table, int column, SignatureKind kind) {
            for (std::uint32_t r = 1; r <= rows_[table]; ++r) {
                std::string place = Place(table, r, column);
                SignatureTables context = tables;
                // A signature may name generic parameters by number, so the decoder is told how
                // many are in scope: those of the owning type for a field, and also the method's
                // own for a method. The other tables do not get counts here.
                if (table == Field) context.typeGenerics = typeGenerics_[fieldOwner_[r]], context.methodGenerics = 0;
                if (table == MethodDef)
                    context.typeGenerics = typeGenerics_[methodOwner_[r]], context.methodGenerics = methodGenerics_[r];
                if (std::string why = CheckSignature(BlobSpan(Cell(table, r, column), place), kind, context); !why.empty())
                    Fail(place + ": the signature does not decode: " + why);
            }
        };
        check(Field, 2, SignatureKind::Field);
        check(MethodDef, 4, SignatureKind::Method);
        check(MemberRef, 2, SignatureKind::MemberRef);
        check(Property, 2, SignatureKind::Property);
        check(StandAloneSig, 0, SignatureKind::StandAlone);
        check(MethodSpec, 1, SignatureKind::MethodSpec);
        check(TypeSpec, 0, SignatureKind::TypeSpec);
        for (std::uint32_t r = 1; r <= rows_[Constant]; ++r) {
            std::string place = Place(Constant, r, 2);
            // The type byte decides how many bytes the value must have, so it is read from column
            // 0 and checked together with the blob from column 2.
            auto type = static_cast<std::uint8_t>(Cell(Constant, r, 0));
            if (std::string why = CheckConstantValue(type, BlobSpan(Cell(Constant, r, 2), place)); !why.empty())
                Fail(place + ": " + why);
        }
        for (std::uint32_t r = 1; r <= rows_[CustomAttribute]; ++r) {
            std::string place = Place(CustomAttribute, r, 2);
            std::uint32_t type = Cell(CustomAttribute, r, 1);
            std::uint32_t row = type >> 3;
            if (row == 0) Fail(Place(CustomAttribute, r, 1) + ": the attribute has no constructor");
            // An attribute value does not describe its own layout. Its fixed arguments follow the
            // parameter types of the constructor, so that signature is fetched first and handed
            // over along with the value.
            std::uint32_t ctor = (type & 7) == 2 ? Cell(MethodDef, row, 4) : Cell(MemberRef, row, 2);
            if (std::string why = CheckCustomAttributeValue(BlobSpan(ctor, place), BlobSpan(Cell(CustomAttribute, r, 2), place), tables);
                !why.empty())
                Fail(place + ": the attribute value does not decode: " + why);
        }
    }

    void MethodBodies() {
        for (std::uint32_t r = 1; r <= rows_[MethodDef]; ++r) {
            std::uint32_t rva = Cell(MethodDef, r, 0);
            std::uint16_t implFlags = static_cast<std::uint16_t>(Cell(MethodDef, r, 1));
            std::uint16_t flags = static_cast<std::uint16_t>(Cell(MethodDef, r, 2));
            bool abstract = flags & 0x0400, pinvoke = flags & 0x2000;
            bool runtime = (implFlags & 3) == 3, internal = implFlags & 0x1000;
            std::string what = "the body of method " + std::to_string(r);
            if (rva == 0) {
                // Without an address the code must come from elsewhere: from a derived class, a
                // native library or the runtime. A plain method has none of these sources.
                if (!abstract && !pinvoke && !runtime && !internal) Fail(what + " is missing");
                continue;
            }
            if (abstract) Fail("the abstract method " + std::to_string(r) + " has a body");
            // One byte is mapped first because the form and length of the body are known only
            // after that byte has been read.
            std::uint64_t at = Map(rva, 1, what);
            std::uint8_t first = file_.U8(at);
            // The tiny form packs its size into the upper six bits. 0x2A has low bits 2 and 0x2A
            // >> 2 = 10 bytes of code. It has no room for a local signature, so 0 is passed and
            // any instruction that names a local by operand is refused.
            if ((first & 3) == 2) {
                Map(rva, 1 + (first >> 2), what);
                Code(r, file_.Sub(at + 1, first >> 2, "a method body"), 0, what);
                continue;
            }
            if ((first & 3) != 3) Fail(what + " has an unknown header " + Hex(first));
            Map(rva, 12, what);
            std::uint16_t fatFlags = file_.U16(at);
            // The top four bits give the header's size in 4-byte words. The code is read at a
            // fixed 12 bytes after the start, so it has to be three.
            if ((fatFlags >> 12) != 3) Fail(what + " has a fat header of " + std::to_string(fatFlags >> 12) + " words");
            std::uint32_t codeSize = file_.U32(at + 4);
            std::uint32_t localSig = file_.U32(at + 8);
            // The value is a whole token, table in the top byte and row below. 0x11000005 is row 5
            // of StandAloneSig, and 0 means that there are no locals.
            if (localSig && ((localSig >> 24) != StandAloneSig || (localSig & 0xFFFFFF) == 0 ||
                             (localSig & 0xFFFFFF) > rows_[StandAloneSig]))
                Fail(what + " names the local signature " + Hex(localSig) + ", which does not exist");
            // Comes before the sum 12 + codeSize and before the address of the extra sections,
            // which would otherwise wrap in 32 bits and pass as small numbers. The 12 header bytes
            // are already mapped, so the right side cannot go below zero.
            if (codeSize > 0xFFFFFFFFu - 12 - rva) Fail(what + " is too long");
            Map(rva, 12 + codeSize, what);
            Code(r, file_.Sub(at + 12, codeSize, "a method body"), localSig, what);
            // Without this flag nothing follows the code that belongs to the method.
            if (!(fatFlags & 0x08)) continue;
            // Extra sections (exception clauses), 4-aligned after the code.
            std::uint32_t sectionRva = rva + 12 + codeSize;
            for (int guard = 0;; ++guard) {
                // Whether another section follows is decided by a bit in the image, so the count
                // is limited here.
                if (guard > 64) Fail(what + " has too many extra sections");
                // Rounds up to a multiple of four: a body ending at 0x2065 has its section at
                // 0x2068. The rounding is done on the RVA before it is mapped to a file offset.
                sectionRva = (sectionRva + 3) & ~3u;
                std::uint64_t s = Map(sectionRva, 4, what + "'s extra section");
                std::uint8_t kind = file_.U8(s);
                // Bit 0x40 chooses the large form, whose size is the three bytes after the kind.
                // The small form has one byte for it.
                std::uint32_t size = kind & 0x40 ? (file_.U32(s) >> 8) : file_.U8(s + 1);
                if (!(kind & 1)) Fail(what + "'s extra section is not an exception table");
                std::uint32_t clause = kind & 0x40 ? 24 : 12;
                // The size includes the four bytes of section header. A small section of 16 holds
                // (16 - 4) / 12 = 1 clause and a large one of 52 holds (52 - 4) / 24 = 2. The
                // lower limit also keeps the subtraction from wrapping.
                if (size < 4 || (size - 4) % clause) Fail(what + "'s exception table has a bad size");
                Map(sectionRva, size, what + "'s exception table");
                for (std::uint32_t c = 0; c < (size - 4) / clause; ++c) {
                    std::uint64_t cl = s + 4 + std::uint64_t{c} * clause;
                    std::uint32_t tryOffset, tryLength, handlerOffset, handlerLength;
                    // Both forms hold the same four values. The small one packs them into 16-bit
                    // offsets and 8-bit lengths, which puts the handler offset at the odd position
                    // 5.
                    if (clause == 24) {
                        tryOffset = file_.U32(cl + 4);
                        tryLength = file_.U32(cl + 8);
                        handlerOffset = file_.U32(cl + 12);
                        handlerLength = file_.U32(cl + 16);
                    } else {
                        tryOffset = file_.U16(cl + 2);
                        tryLength = file_.U8(cl + 4);
                        handlerOffset = file_.U16(cl + 5);
                        handlerLength = file_.U8(cl + 7);
                    }
                    // Offset first, then the length against what remains, so that no sum can wrap.
                    // A range may end exactly at the end of the code.
                    if (tryOffset > codeSize || tryLength > codeSize - tryOffset || handlerOffset > codeSize ||
                        handlerLength > codeSize - handlerOffset)
                        Fail(what + "'s exception clause " + std::to_string(c) + " lies outside its code");
                }
                if (!(kind & 0x80)) break;
                // The size counts from the section's own start, so this is the end of it, and the
                // loop rounds it up again before the next read.
                sectionRva += size;
            }
        }
    }

    // Compressed unsigned integer of a signature.
    static std::uint32_t Compressed(const Bytes& b, std::uint64_t& at) {
        std::uint8_t first = b.U8(at);
        // The comma operator moves the caller's position past the integer and then gives the
        // value, so consecutive calls read consecutive integers.
        if ((first & 0x80) == 0) return at += 1, first;
        if ((first & 0xC0) == 0x80) {
            // The same two-byte form as a blob length: 0x81 0x02 gives 258 and moves the position
            // by 2.
            std::uint32_t v = ((first & 0x3Fu) << 8) | b.U8(at + 1);
            return at += 2, v;
        }
        std::uint32_t v = ((first & 0x1Fu) << 24) | (static_cast<std::uint32_t>(b.U8(at + 1)) << 16) |
                          (static_cast<std::uint32_t>(b.U8(at + 2)) << 8) | b.U8(at + 3);
        return at += 4, v;
    }

    // The bytes of a blob, past its length.
    Bytes BlobBytes(std::uint32_t blob, std::string_view what) const {
        // BlobEnd checks that the payload lies in the heap, and the result is narrowed to it, so a
        // decoder cannot run on into the next blob.
        std::uint64_t length = 0;
        std::uint64_t end = BlobEnd(*blob_, blob, what, &length);
        return blob_->Sub(end - length, length, what);
    }

    // Arguments of a method, `this` included.
    std::uint32_t ArgumentCount(std::uint32_t method, std::string_view what) const {
        Bytes sig = BlobBytes(Cell(MethodDef, method, 4), what);
        std::uint64_t at = 0;
        std::uint8_t head = sig.U8(at++);
        // Bit 0x10 announces a generic parameter count in front of the parameter count. It is read
        // just to step over it.
        if (head & 0x10) Compressed(sig, at);  // generic parameters
        // Bit 0x20 adds the hidden `this`, which takes argument number 0. A signature starting
        // 0x20 0x02 has two parameters and three arguments, so argument operands 0 to 2 are in
        // range.
        return Compressed(sig, at) + ((head & 0x20) ? 1 : 0);
    }

    std::uint32_t LocalCount(std::uint32_t token, std::string_view what) const {
        if (!token) return 0;
        Bytes sig = BlobBytes(Cell(StandAloneSig, token & 0xFFFFFF, 0), what);
        std::uint64_t at = 0;
        // StandAloneSig also holds call-site signatures, so a row that exists is not yet a list of
        // locals; its first byte has to say so. The count follows directly.
        if (sig.U8(at++) != 0x07) Fail(std::string(what) + " names a local signature that is not one");
        return Compressed(sig, at);
    }

    // Grouped by what follows the opcode and how it is checked, not by what the instruction does.
    // U8 is skipped like I8, whereas ArgS and LocalS are one byte as well but are compared with a
    // count.
    enum class Operand : std::uint8_t {
        None, I8, I32, I64, R4, R8, ShortBranch, Branch, Switch, ArgS, LocalS, Arg, Local, U8,
        Method, Field, Type, Token, String, Signature, Bad,
    };

    // Opcodes with an operand are picked out first, then the ranges without one. What is left,
    // such as 0x24 or 0x77, is not assigned and returns Bad. A wrong class here would shift the
    // start of each instruction that follows.
    static Operand OneByte(std::uint8_t op) {
        if (op <= 0x0D) return Operand::None;
        if (op == 0x0E || op == 0x0F || op == 0x10) return Operand::ArgS;
        if (op >= 0x11 && op <= 0x13) return Operand::LocalS;
        if (op >= 0x14 && op <= 0x1E) return Operand::None;
        switch (op) {
            case 0x1F: return Operand::I8;
            case 0x20: return Operand::I32;
            case 0x21: return Operand::I64;
            case 0x22: return Operand::R4;
            case 0x23: return Operand::R8;
            case 0x25: case 0x26: case 0x2A: return Operand::None;
            case 0x27: case 0x28: case 0x6F: case 0x73: return Operand::Method;
            case 0x29: return Operand::Signature;
            case 0x45: return Operand::Switch;
            case 0x70: case 0x71: case 0x74: case 0x75: case 0x79: case 0x81: case 0x8C: case 0x8D: case 0x8F:
            case 0xA3: case 0xA4: case 0xA5: case 0xC2: case 0xC6:
                return Operand::Type;
            case 0x72: return Operand::String;
            case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: case 0x80: return Operand::Field;
            case 0xD0: return Operand::Token;
            case 0xDD: return Operand::Branch;
            case 0xDE: return Operand::ShortBranch;
            default: break;
        }
        if (op >= 0x2B && op <= 0x37) return Operand::ShortBranch;
        if (op >= 0x38 && op <= 0x44) return Operand::Branch;
        if ((op >= 0x46 && op <= 0x6E) || op == 0x76 || op == 0x7A || (op >= 0x82 && op <= 0x8B) || op == 0x8E ||
            (op >= 0x90 && op <= 0xA2) || (op >= 0xB3 && op <= 0xBA) || op == 0xC3 || (op >= 0xD1 && op <= 0xDC) ||
            op == 0xDF || op == 0xE0)
            return Operand::None;
        return Operand::Bad;
    }

    // For opcodes that follow the prefix byte 0xFE. Argument and local numbers take two bytes in
    // this set, where the one-byte opcodes take one.
    static Operand TwoByte(std::uint8_t op) {
        switch (op) {
            case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x0F: case 0x11: case 0x13:
            case 0x14: case 0x17: case 0x18: case 0x1A: case 0x1D: case 0x1E:
                return Operand::None;
            case 0x06: case 0x07: return Operand::Method;
            case 0x09: case 0x0A: case 0x0B: return Operand::Arg;
            case 0x0C: case 0x0D: case 0x0E: return Operand::Local;
            case 0x12: case 0x19: return Operand::U8;
            case 0x15: case 0x16: case 0x1C: return Operand::Type;
            default: return Operand::Bad;
        }
    }

    bool TokenIn(std::uint32_t token, std::initializer_list<int> tables) const {
        // The top byte is the table and the lower three are the row. 0x06000003 is row 3 of
        // MethodDef; row 0 and rows past the table's count are refused.
        int table = static_cast<int>(token >> 24);
        std::uint32_t row = token & 0xFFFFFF;
        for (int t : tables)
            if (t == table) return row >= 1 && row <= rows_[t];
        return false;
    }

    // A MemberRef names a field or a method by its signature's first byte.
    bool MemberRefIsField(std::uint32_t token) const {
        // Expects a token that TokenIn has accepted. The callers test that first in the same
        // condition, so Cell is not asked for a row that does not exist.
        return SignatureHead(Cell(MemberRef, token & 0xFFFFFF, 2), "a member reference") == 0x06;
    }

    // The instructions of a body: each opcode known, each operand inside the
    // code and naming what exists, each branch landing on an instruction.
    void Code(std::uint32_t method, const Bytes& code, std::uint32_t localSig, const std::string& what) {
        // Both counts are taken once, before the loop, and serve as exclusive upper limits for
        // argument and local numbers.
        std::uint32_t args = ArgumentCount(method, what);
        std::uint32_t locals = LocalCount(localSig, what);
        // Has one place more than there are bytes, so the offset just past the code can be looked
        // up without leaving the vector.
        std::vector<bool> starts(code.size() + 1, false);
        // Kept until the end, because a forward branch names an offset whose instruction has not
        // been reached yet.
        std::vector<std::uint64_t> targets;
        std::uint64_t at = 0;
        // Adds the offset of the instruction to the message. It does not return, so the cases
        // below need no exit after it.
        auto fail = [&](std::uint64_t pc, const std::string& problem) {
            Fail(what + ", IL offset " + Hex(pc) + ": " + problem);
        };
        while (at < code.size()) {
            std::uint64_t pc = at;
            starts[pc] = true;
            std::uint8_t op = code.U8(at++);
            Operand kind = op == 0xFE ? TwoByte(code.U8(at++)) : OneByte(op);
            auto need = [&](std::uint64_t n) {
                if (!code.Has(at, n)) fail(pc, "the operand runs past the code");
            };
            // Expects `at` to be past the operand already, since distances count from the next
            // instruction. A two-byte branch at offset 0 with operand 3 goes to 5, and with
            // operand 0xFE, which is -2, back to 0.
            auto branch = [&](std::int64_t delta) {
                std::int64_t target = static_cast<std::int64_t>(at) + delta;
                if (target < 0 || target > static_cast<std::int64_t>(code.size())) fail(pc, "a branch leaves the code");
                targets.push_back(static_cast<std::uint64_t>(target));
            };
            auto token = [&]() {
                need(4);
                std::uint32_t t = code.U32(at);
                at += 4;
                return t;
            };
            switch (kind) {
                case Operand::Bad: fail(pc, "unknown opcode " + Hex(op));
                case Operand::None: break;
                case Operand::I8: case Operand::U8: need(1); at += 1; break;
                case Operand::I32: case Operand::R4: need(4); at += 4; break;
                case Operand::I64: case Operand::R8: need(8); at += 8; break;
                // The cast to a signed byte is what makes backward branches work; as an unsigned
                // value 0xFE would be 254 bytes ahead.
                case Operand::ShortBranch: need(1); at += 1; branch(static_cast<std::int8_t>(code.U8(at - 1))); break;
                case Operand::Branch: need(4); at += 4; branch(static_cast<std::int32_t>(code.U32(at - 4))); break;
                case Operand::Switch: {
                    need(4);
                    std::uint32_t n = code.U32(at);
                    at += 4;
                    // Refuses an absurd count before it is used. The exact test, from the current
                    // position, is the one after it.
                    if (n > code.size() / 4) fail(pc, "the switch table runs past the code");
                    need(4ull * n);
                    // Case distances count from the end of the whole table. A switch at offset 0
                    // with two cases takes 1 + 4 + 8 bytes, so its base is 13 and a distance of 4
                    // leads to 17.
                    std::uint64_t base = at + 4ull * n;
                    for (std::uint32_t i = 0; i < n; ++i) {
                        std::int64_t target = static_cast<std::int64_t>(base) + static_cast<std::int32_t>(code.U32(at + 4ull * i));
                        if (target < 0 || target > static_cast<std::int64_t>(code.size())) fail(pc, "a switch case leaves the code");
                        targets.push_back(static_cast<std::uint64_t>(target));
                    }
                    at = base;
                    break;
                }
                // The operand is proved to be present before it is read, so a cut-off body is
                // reported with its offset in the code.
                case Operand::ArgS: need(1); if (code.U8(at) >= args) fail(pc, "no such argument"); at += 1; break;
                case Operand::LocalS: need(1); if (code.U8(at) >= locals) fail(pc, "no such local"); at += 1; break;
                case Operand::Arg: need(2); if (code.U16(at) >= args) fail(pc, "no such argument"); at += 2; break;
                case Operand::Local: need(2); if (code.U16(at) >= locals) fail(pc, "no such local"); at += 2; break;
                case Operand::Method: {
                    std::uint32_t t = token();
                    // A member reference can stand for a field as well, so naming an existing row
                    // is not enough; its signature has to be that of a method.
                    if (!TokenIn(t, {MethodDef, MemberRef, MethodSpec}) || ((t >> 24) == MemberRef && MemberRefIsField(t)))
                        fail(pc, "the method token " + Hex(t) + " names no method");
                    break;
                }
                case Operand::Field: {
                    std::uint32_t t = token();
                    if (!TokenIn(t, {Field, MemberRef}) || ((t >> 24) == MemberRef && !MemberRefIsField(t)))
                        fail(pc, "the field token " + Hex(t) + " names no field");
                    // ldsfld, ldsflda, stsfld take static fields; ldfld, ldflda, stfld the others.
                    if ((t >> 24) == Field && FieldIsStatic(t & 0xFFFFFF) != (op >= 0x7E))
                        fail(pc, "the field " + Hex(t) + " is used as " + (op >= 0x7E ? "static" : "an instance field"));
                    break;
                }
                case Operand::Type: {
                    std::uint32_t t = token();
                    if (!TokenIn(t, {TypeDef, TypeRef, TypeSpec})) fail(pc, "the type token " + Hex(t) + " names no type");
                    break;
                }
                case Operand::Token: {
                    std::uint32_t t = token();
                    // The one operand that may name a type, a method or a field, so a member
                    // reference passes here whichever of the two it stands for.
                    if (!TokenIn(t, {TypeDef, TypeRef, TypeSpec, MethodDef, MemberRef, MethodSpec, Field}))
                        fail(pc, "the token " + Hex(t) + " names nothing");
                    break;
                }
                case Operand::String: {
                    std::uint32_t t = token();
                    std::uint32_t offset = t & 0xFFFFFF;
                    // 0x70 is not a table but marks an offset into the user-string heap. The
                    // offset must be where an entry starts; one in the middle would make a
                    // character byte act as a length. The size is tested before the lookup.
                    if ((t >> 24) != 0x70 || !us_ || offset == 0 || offset >= us_->size() || !userStringStarts_[offset])
                        fail(pc, "the string token " + Hex(t) + " names no string");
                    break;
                }
                case Operand::Signature: {
                    std::uint32_t t = token();
                    if (!TokenIn(t, {StandAloneSig})) fail(pc, "the signature token " + Hex(t) + " names no signature");
                    break;
                }
            }
        }
        // Branch and switch admit a target equal to the code's length, and this is where it is
        // refused. Other targets must be the first byte of an instruction, since landing on an
        // operand would run its bytes as opcodes.
        for (std::uint64_t t : targets)
            if (t == code.size() || !starts[t]) Fail(what + ": a branch to IL offset " + Hex(t) + " lands inside an instruction");
    }

    void FieldRvas() {
        // One byte is asked for because the row has an address but no length.
        for (std::uint32_t r = 1; r <= rows_[FieldRVA]; ++r) Map(Cell(FieldRVA, r, 0), 1, "the data of a field");
    }

    void Resources() {
        for (std::uint32_t r = 1; r <= rows_[ManifestResource]; ++r) {
            // Column 3 names the file or assembly that holds the resource. Null means it is
            // embedded here, and then its offset counts from the resource range in the CLI header.
            if (Cell(ManifestResource, r, 3) != 0) continue;  // in another file
            std::uint32_t offset = Cell(ManifestResource, r, 0);
            std::string what = "resource " + std::to_string(r);
            // A resource starts with its length in four bytes. The offset is tested first so that
            // the subtraction cannot wrap; when the image has no resource range, an embedded
            // resource fails here.
            if (offset > resourcesSize_ || resourcesSize_ - offset < 4) Fail(what + " lies outside the resources");
            std::uint64_t at = Map(resourcesRva_ + offset, 4, what);
            std::uint32_t length = file_.U32(at);
            // With 100 bytes of resources and an offset of 40, at most 100 - 40 - 4 = 56 bytes can
            // follow the length field.
            if (length > resourcesSize_ - offset - 4) Fail(what + " runs past the resources");
        }
    }
};

}  // namespace

// A damaged image and a stream that is not there give the same empty result; a caller who needs to
// tell them apart has to use CheckAssemblyImage.
std::optional<StreamPlace> FindMetadataStream(std::span<const std::uint8_t> image, std::string_view name) {
    try {
        return Checker(image).Stream(name);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

// Stops at the first broken rule, so the result names one problem even if there are more.
// Exceptions other than Failure, such as running out of memory, pass through to the caller.
ImageCheckResult CheckAssemblyImage(std::span<const std::uint8_t> image) {
    try {
        Checker(image).Run();
        return {};
    } catch (const Failure& f) {
        return {f.kind, f.problem};
    }
}

}  // namespace Quillan::Interp
