/*
 * Asks Mono itself to resolve and load what an opened assembly image refers to and defines, and
 * turns the first failure into a readable message. CheckLoadedImage goes through the referenced
 * assemblies, then the type references, then the base types, and last the image's own types with
 * their method signatures and fields. Each step uses the tables filled by the one before, so the
 * order matters. TypeDefClass finds the class for one type definition row, climbing through
 * enclosing types, and Nested looks up a type inside its encloser.
 */
#include <cstring>
#include <vector>

#include <mono/metadata/attrdefs.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/row-indexes.h>
#include <mono/metadata/tokentype.h>

#include "scripting/runtime/LoadedImageCheck.h"

namespace Quillan::Interp {
namespace {

std::string Printable(const char* s) {
    std::string out;
    for (; s && *s; ++s) {
        auto c = static_cast<unsigned char>(*s);
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return out;
}

// A null or empty namespace leaves out the dot as well, giving "Foo" rather than ".Foo".
std::string FullName(const char* ns, const char* name) {
    return (ns && *ns ? Printable(ns) + "." : std::string()) + Printable(name);
}

// The iterator must start as null, and Mono advances it on each call. The first type with a
// matching name wins, so a caller that needs one particular row has to compare tokens itself.
MonoClass* Nested(MonoClass* outer, const char* name) {
    void* iter = nullptr;
    while (MonoClass* n = mono_class_get_nested_types(outer, &iter))
        if (std::strcmp(mono_class_get_name(n), name) == 0) return n;
    return nullptr;
}

}  // namespace

// Rows count from 1, as in metadata tokens. The depth limit ends the recursion when the nesting
// records form a loop, and null then passes back through every level.
MonoClass* TypeDefClass(MonoImage* image, int row, int depth) {
    if (row < 1 || row > mono_image_get_table_rows(image, MONO_TABLE_TYPEDEF) || depth > 64) return nullptr;
    uint32_t cols[MONO_TYPEDEF_SIZE];
    // Mono's row decoder counts from 0, hence row - 1.
    mono_metadata_decode_row(mono_image_get_table_info(image, MONO_TABLE_TYPEDEF), row - 1, cols, MONO_TYPEDEF_SIZE);
    const char* name = mono_metadata_string_heap(image, cols[MONO_TYPEDEF_NAME]);
    MonoClass* k;
    if (uint32_t outer = mono_metadata_nested_in_typedef(image, MONO_TOKEN_TYPE_DEF | static_cast<uint32_t>(row))) {
        // The encloser comes back as a token; the mask drops its table byte, so 0x02000005 becomes
        // row 5.
        MonoClass* enclosing = TypeDefClass(image, static_cast<int>(outer & 0xFFFFFF), depth + 1);
        k = enclosing ? Nested(enclosing, name) : nullptr;
    } else {
        k = mono_class_from_name(image, mono_metadata_string_heap(image, cols[MONO_TYPEDEF_NAMESPACE]), name);
    }
    // Another type of the same name is not this one.
    if (k && mono_class_get_type_token(k) != (MONO_TOKEN_TYPE_DEF | static_cast<uint32_t>(row))) return nullptr;
    return k;
}

// Returns an empty string when everything resolves, otherwise the first problem found. The
// referenced assemblies are really loaded along the way and are not unloaded here.
std::string CheckLoadedImage(MonoImage* image) {
    // The referenced assemblies, each loaded into the current domain.
    const MonoTableInfo* assemblyRefs = mono_image_get_table_info(image, MONO_TABLE_ASSEMBLYREF);
    int assemblyCount = mono_table_info_get_rows(assemblyRefs);
    std::vector<MonoImage*> assemblies(static_cast<std::size_t>(assemblyCount), nullptr);
    for (int i = 0; i < assemblyCount; ++i) {
        // Filled with pointers into the image's heaps, so only the record itself is freed.
        MonoAssemblyName* name = mono_assembly_name_new("reference");
        mono_assembly_get_assemblyref(image, i, name);
        MonoImageOpenStatus status = MONO_IMAGE_OK;
        MonoAssembly* assembly = mono_assembly_load(name, nullptr, &status);
        mono_free(name);
        uint32_t cols[MONO_ASSEMBLYREF_SIZE];
        mono_metadata_decode_row(assemblyRefs, i, cols, MONO_ASSEMBLYREF_SIZE);
        if (!assembly)
            return "the referenced assembly " + Printable(mono_metadata_string_heap(image, cols[MONO_ASSEMBLYREF_NAME])) +
                   " cannot be loaded";
        assemblies[static_cast<std::size_t>(i)] = mono_assembly_get_image(assembly);
    }

    const MonoTableInfo* typeRefs = mono_image_get_table_info(image, MONO_TABLE_TYPEREF);
    int refCount = mono_table_info_get_rows(typeRefs);
    // One slot more than there are rows, so that a 1-based row indexes it directly; slot 0 stays
    // null.
    std::vector<MonoClass*> resolved(static_cast<std::size_t>(refCount) + 1, nullptr);
    for (int i = 0; i < refCount; ++i) {
        uint32_t cols[MONO_TYPEREF_SIZE];
        mono_metadata_decode_row(typeRefs, i, cols, MONO_TYPEREF_SIZE);
        // A coded index: the low two bits choose the table and the rest is the row. For example,
        // 14 is binary 1110: tag 2, an assembly reference, and row 3.
        uint32_t scope = cols[MONO_TYPEREF_SCOPE];
        uint32_t row = scope >> MONO_RESOLUTION_SCOPE_BITS;
        const char* name = mono_metadata_string_heap(image, cols[MONO_TYPEREF_NAME]);
        const char* ns = mono_metadata_string_heap(image, cols[MONO_TYPEREF_NAMESPACE]);
        MonoClass* k = nullptr;
        switch (scope & ((1u << MONO_RESOLUTION_SCOPE_BITS) - 1)) {
            case MONO_RESOLUTION_SCOPE_MODULE: k = mono_class_from_name(image, ns, name); break;
            case MONO_RESOLUTION_SCOPE_ASSEMBLYREF:
                if (row >= 1 && row <= static_cast<uint32_t>(assemblyCount))
                    k = mono_class_from_name(assemblies[row - 1], ns, name);
                break;
            // Since i counts from 0, row <= i admits only references already resolved: at i = 4,
            // the fifth row, rows 1 to 4 qualify. A reference to itself or to a later row stays
            // unresolved and is reported.
            case MONO_RESOLUTION_SCOPE_TYPEREF:
                // Mono writes an enclosing type's reference before its nested ones.
                if (row >= 1 && row <= static_cast<uint32_t>(i) && resolved[row]) k = Nested(resolved[row], name);
                break;
            default: break;  // other modules: not part of a script assembly
        }
        if (!k)
            return "the type reference " + std::to_string(i + 1) + " (" + FullName(ns, name) +
                   ") does not resolve";
        resolved[static_cast<std::size_t>(i) + 1] = k;
    }

    int typeCount = mono_image_get_table_rows(image, MONO_TABLE_TYPEDEF);
    // A base type from another assembly is a class: Mono asserts on a class
    // whose base is an interface instead of refusing it.
    const MonoTableInfo* typeDefs = mono_image_get_table_info(image, MONO_TABLE_TYPEDEF);
    // This pass has to precede the loading loop below, where mono_class_init would meet such a
    // base.
    for (int i = 2; i <= typeCount; ++i) {
        uint32_t cols[MONO_TYPEDEF_SIZE];
        mono_metadata_decode_row(typeDefs, i - 1, cols, MONO_TYPEDEF_SIZE);
        uint32_t extends = cols[MONO_TYPEDEF_EXTENDS];
        // Bases defined in this image or given by a type specification are skipped here and left
        // to the loading loop.
        if ((extends & MONO_TYPEDEFORREF_MASK) != MONO_TYPEDEFORREF_TYPEREF) continue;
        // The same kind of coded index: 21 has tag 1, a type reference, and row 5. Every slot from
        // 1 up is filled by now, because an unresolved reference has already returned.
        MonoClass* base = resolved[extends >> MONO_TYPEDEFORREF_BITS];
        if (mono_class_get_flags(base) & MONO_TYPE_ATTR_INTERFACE)
            return "the type " + std::to_string(i) + " derives from the interface " +
                   FullName(mono_class_get_namespace(base), mono_class_get_name(base));
        if (mono_class_get_flags(base) & MONO_TYPE_ATTR_SEALED)
            return "the type " + std::to_string(i) + " derives from the sealed " +
                   FullName(mono_class_get_namespace(base), mono_class_get_name(base));
    }
    for (int i = 2; i <= typeCount; ++i) {  // row 1 is <Module>
        MonoClass* k = TypeDefClass(image, i);
        std::string what = "the type " + std::to_string(i);
        if (!k) return what + " does not load (or its name is taken by another type)";
        // Until the class is found only its row number can identify it; later messages use the
        // full name.
        what = "the type " + FullName(mono_class_get_namespace(k), mono_class_get_name(k));
        if (!mono_class_init(k)) return what + " does not load";
        void* iter = nullptr;
        // Asking for each signature makes Mono parse it and resolve its types now instead of at
        // first use.
        while (MonoMethod* m = mono_class_get_methods(k, &iter))
            if (!mono_method_signature(m))
                return "the signature of " + what + "." + Printable(mono_method_get_name(m)) + " does not load";
        // The iterator belongs to one enumeration, so it goes back to null before the fields are
        // walked.
        iter = nullptr;
        while (MonoClassField* f = mono_class_get_fields(k, &iter))
            if (!mono_field_get_type(f))
                return "the type of the field " + what + "." + Printable(mono_field_get_name(f)) + " does not load";
    }
    return {};
}

}  // namespace Quillan::Interp
