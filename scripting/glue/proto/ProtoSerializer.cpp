/*
 * Builds script objects from protobuf wire data by reflection, without generated message classes.
 * Deserialize opens a stream over the bytes and calls Message, which creates the object, maps
 * field numbers to its fields through Fields, and decodes entries with Value; Value calls Message
 * again for nested messages. Repeated fields are gathered on the side while the data is read and
 * assigned once the message ends. Stream limits confine each nested message to its own bytes, and
 * malformed data raises an IOException.
 */
#include "scripting/glue/proto/ProtoSerializer.h"

#include <cstring>
#include <map>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <mono/metadata/reflection.h>

#include "scripting/runtime/ScriptException.h"
#include "scripting/glue/Marshal.h"

namespace Quillan::Core {

using google::protobuf::io::CodedInputStream;
using google::protobuf::internal::WireFormatLite;
using Quillan::Interp::Domain;
using Quillan::Interp::ScriptException;

namespace {
[[noreturn]] void Bad(const std::string& what) {
    throw ScriptException("System.IO.IOException", what, "", "");
}

// Where a field number is stored and how it is decoded. A null element means a single value;
// otherwise the field repeats, and isArray tells a T[] from a List<T>.
struct Field {
    MonoClassField* field = nullptr;
    MonoClass* type = nullptr;
    MonoClass* element = nullptr;  // repeated fields: the element class
    bool isArray = false;
};

bool IsList(MonoClass* k) {
    return std::strcmp(mono_class_get_namespace(k), "System.Collections.Generic") == 0 &&
           std::strcmp(mono_class_get_name(k), "List`1") == 0;
}

MonoClass* ListElement(MonoClass* k) {
    MonoMethod* add = mono_class_get_method_from_name(k, "Add", 1);
    void* iter = nullptr;
    return mono_class_from_mono_type(mono_signature_get_params(mono_method_signature(add), &iter));
}

// Field number -> field of the class and its bases, from [ProtoMember(tag)].
std::map<int, Field> Fields(MonoClass* k) {
    std::map<int, Field> out;
    for (MonoClass* c = k; c; c = mono_class_get_parent(c)) {
        void* iter = nullptr;
        while (MonoClassField* f = mono_class_get_fields(c, &iter)) {
            MonoCustomAttrInfo* attrs = mono_custom_attrs_from_field(c, f);
            if (!attrs) continue;
            for (int i = 0; i < attrs->num_attrs; ++i) {
                MonoClass* ak = mono_method_get_class(attrs->attrs[i].ctor);
                // The attribute is recognised by its class name alone, whatever its namespace, and
                // must keep its number in an Int32 field called tag.
                if (std::strcmp(mono_class_get_name(ak), "ProtoMemberAttribute") != 0) continue;
                MonoObject* a = mono_custom_attrs_get_attr(attrs, ak);
                std::int32_t tag = 0;
                mono_field_get_value(a, mono_class_get_field_from_name(ak, "tag"), &tag);
                Field fd;
                fd.field = f;
                fd.type = mono_class_from_mono_type(mono_field_get_type(f));
                if (mono_class_get_rank(fd.type) == 1 && fd.type != mono_get_byte_class()) {
                    fd.element = mono_class_get_element_class(fd.type);
                    // A byte[] is one bytes value on the wire, so it is treated as a single field;
                    // an int[] is repeated with element Int32.
                    fd.isArray = fd.element != mono_get_byte_class();
                    if (!fd.isArray) fd.element = nullptr;
                } else if (IsList(fd.type)) {
                    fd.element = ListElement(fd.type);
                }
                out[tag] = fd;
            }
            mono_custom_attrs_free(attrs);
        }
    }
    return out;
}

MonoObject* Message(Domain& d, MonoClass* k, CodedInputStream& in, int depth);

// One value of class `k` with wire type `wt`, boxed.
MonoObject* Value(Domain& d, MonoClass* k, int wt, CodedInputStream& in, int depth) {
    // Copies v into a box of class k, so each caller first casts the value to the exact width of
    // k.
    auto box = [&](auto v) { return mono_value_box(d.raw(), k, &v); };
    if (wt == WireFormatLite::WIRETYPE_VARINT) {
        std::uint64_t v = 0;
        if (!in.ReadVarint64(&v)) Bad("a varint is cut short");
        if (k == mono_get_boolean_class()) return box(static_cast<MonoBoolean>(v != 0));
        // A negative int32 is sent as a 64-bit varint with its sign extended; the cast keeps the
        // low 32 bits, so 0xFFFFFFFFFFFFFFFF becomes -1.
        if (k == mono_get_int32_class() || mono_class_is_enum(k)) return box(static_cast<std::int32_t>(v));
        if (k == mono_get_uint32_class()) return box(static_cast<std::uint32_t>(v));
        if (k == mono_get_int64_class()) return box(static_cast<std::int64_t>(v));
        if (k == mono_get_uint64_class()) return box(v);
        Bad("a varint for a field of type " + std::string(mono_class_get_name(k)));
    }
    if (wt == WireFormatLite::WIRETYPE_FIXED32) {
        std::uint32_t v = 0;
        if (!in.ReadLittleEndian32(&v)) Bad("a fixed32 is cut short");
        // The bits are copied, not converted: 0x3F800000 becomes 1.0.
        if (k == mono_get_single_class()) { float f; std::memcpy(&f, &v, 4); return box(f); }
        if (k == mono_get_int32_class()) return box(static_cast<std::int32_t>(v));
        if (k == mono_get_uint32_class()) return box(v);
        Bad("a fixed32 for a field of type " + std::string(mono_class_get_name(k)));
    }
    if (wt == WireFormatLite::WIRETYPE_FIXED64) {
        std::uint64_t v = 0;
        if (!in.ReadLittleEndian64(&v)) Bad("a fixed64 is cut short");
        if (k == mono_get_double_class()) { double f; std::memcpy(&f, &v, 8); return box(f); }
        if (k == mono_get_int64_class()) return box(static_cast<std::int64_t>(v));
        if (k == mono_get_uint64_class()) return box(v);
        Bad("a fixed64 for a field of type " + std::string(mono_class_get_name(k)));
    }
    if (wt == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
        std::uint32_t n = 0;
        // The length is compared with the bytes left before anything is allocated, so a length of
        // 2000000000 inside a ten-byte message fails here and not in the buffer below. The
        // comparison is unsigned, so a huge length cannot pass as a negative number.
        if (!in.ReadVarint32(&n) || n > static_cast<std::uint32_t>(in.BytesUntilLimit() < 0 ? INT32_MAX : in.BytesUntilLimit()))
            Bad("a length runs past the end of the data");
        if (k == mono_get_string_class()) {
            std::string s;
            if (!in.ReadString(&s, static_cast<int>(n))) Bad("a string is cut short");
            return reinterpret_cast<MonoObject*>(d.NewString(s));
        }
        if (mono_class_get_rank(k) == 1 && mono_class_get_element_class(k) == mono_get_byte_class()) {
            std::vector<std::uint8_t> b(n);
            if (n && !in.ReadRaw(b.data(), static_cast<int>(n))) Bad("bytes are cut short");
            return reinterpret_cast<MonoObject*>(Quillan::Managed::NewBytes(d, b));
        }
        // The limit makes ReadTag report the end when the nested message's bytes are used up;
        // PopLimit then gives the outer message its own limit back.
        auto limit = in.PushLimit(static_cast<int>(n));
        MonoObject* m = Message(d, k, in, depth + 1);
        in.PopLimit(limit);
        return m;
    }
    Bad("unsupported wire type " + std::to_string(wt));
}

void Append(MonoObject* list, MonoClass* e, MonoObject* v) {
    MonoMethod* add = mono_class_get_method_from_name(mono_object_get_class(list), "Add", 1);
    void* args[] = {mono_class_is_valuetype(e) ? mono_object_unbox(v) : v};
    MonoObject* exc = nullptr;
    mono_runtime_invoke(add, list, args, &exc);
    ScriptException::ThrowIf(exc);
}

// Reads fields until the current limit and returns a new object. Empty input is valid and gives an
// object with no field assigned. Entries may come in any order, and those of one repeated field
// need not be adjacent.
MonoObject* Message(Domain& d, MonoClass* k, CodedInputStream& in, int depth) {
    if (depth > 64) Bad("messages are nested more than 64 levels deep");
    Quillan::Interp::ScriptType t(&d, k);
    MonoObject* o = t.HasDefaultConstructor() ? t.New(true).get() : t.New(false).get();
    auto fields = Fields(k);
    // Repeated fields collect into lists first; arrays are made at the end.
    std::map<int, MonoObject*> lists;
    std::map<int, Quillan::Interp::ScriptObject> keep;
    while (std::uint32_t tag = in.ReadTag()) {
        // A tag holds the field number above three bits of wire type: 10 is field 1 with wire type
        // 2, which is length-delimited.
        int number = static_cast<int>(WireFormatLite::GetTagFieldNumber(tag));
        int wt = WireFormatLite::GetTagWireType(tag);
        auto it = fields.find(number);
        if (it == fields.end()) {
            // Unknown numbers are passed over, so data from a sender with more fields still loads.
            if (!WireFormatLite::SkipField(&in, tag)) Bad("an unknown field cannot be skipped");
            continue;
        }
        const Field& f = it->second;
        if (!f.element) {
            // If a single field occurs more than once, the last occurrence stays; a repeated
            // nested message replaces the earlier one and is not merged with it.
            MonoObject* v = Value(d, f.type, wt, in, depth);
            Quillan::Interp::ScriptField(&d, f.field).SetObject(o, v);
            continue;
        }
        // A reference into the map, so assigning list further down also updates the entry used
        // after the loop.
        MonoObject*& list = lists[number];
        if (!list) {
            if (f.isArray) {
                // Arrays gather into an object[] and become typed at the end.
                list = reinterpret_cast<MonoObject*>(mono_array_new(d.raw(), mono_get_object_class(), 0));
            } else {
                list = mono_object_new(d.raw(), f.type);
                mono_runtime_object_init(list);
            }
            keep[number] = d.Wrap(list);
        }
        std::vector<MonoObject*> values;
        // Length-delimited data for a numeric element is a packed run of values; for strings, byte
        // arrays and message classes it is just one element. A List<int> may thus get the four
        // bytes 01 02 96 01, which give 1, 2 and 150.
        bool packed = wt == WireFormatLite::WIRETYPE_LENGTH_DELIMITED && mono_class_is_valuetype(f.element);
        if (packed) {
            std::uint32_t n = 0;
            if (!in.ReadVarint32(&n)) Bad("a packed length is cut short");
            auto limit = in.PushLimit(static_cast<int>(n));
            // Packed values carry no tag of their own, so the wire type is derived from the
            // element class.
            int ewt = (f.element == mono_get_single_class()) ? WireFormatLite::WIRETYPE_FIXED32
                    : (f.element == mono_get_double_class()) ? WireFormatLite::WIRETYPE_FIXED64
                                                             : WireFormatLite::WIRETYPE_VARINT;
            while (in.BytesUntilLimit() > 0) values.push_back(Value(d, f.element, ewt, in, depth));
            in.PopLimit(limit);
        } else {
            values.push_back(Value(d, f.element, wt, in, depth));
        }
        if (!f.isArray) {
            for (MonoObject* v : values) Append(list, f.element, v);
        } else {
            auto* old = reinterpret_cast<MonoArray*>(list);
            std::size_t n0 = mono_array_length(old);
            // Arrays have a fixed length, so each occurrence copies the items into a longer one:
            // three unpacked entries make arrays of 1, 2 and 3 items, while one packed run of
            // three grows it once.
            MonoArray* grown = mono_array_new(d.raw(), mono_get_object_class(), n0 + values.size());
            for (std::size_t i = 0; i < n0; ++i) mono_array_setref(grown, i, mono_array_get(old, MonoObject*, i));
            for (std::size_t i = 0; i < values.size(); ++i) mono_array_setref(grown, n0 + i, values[i]);
            list = reinterpret_cast<MonoObject*>(grown);
            // The grown array is a different object, so the wrapper in keep has to be replaced
            // along with the map entry.
            keep[number] = d.Wrap(list);
        }
    }
    // ReadTag returns 0 both at the end of the message and on a zero tag; bytes left over mean it
    // was the latter.
    if (in.BytesUntilLimit() > 0) Bad("a field tag is not valid");
    // Only repeated fields that occurred in the data are assigned; the others keep what creation
    // gave them. Every number here passed the lookup above, so fields[number] finds an existing
    // entry.
    for (auto& [number, list] : lists) {
        const Field& f = fields[number];
        if (!f.isArray) {
            Quillan::Interp::ScriptField(&d, f.field).SetObject(o, list);
            continue;
        }
        auto* items = reinterpret_cast<MonoArray*>(list);
        std::size_t n = mono_array_length(items);
        // The gathered items are boxed in an object[], which cannot be stored in a field such as
        // int[], so they are moved into an array of the real element class, with values unboxed
        // into place.
        MonoArray* typed = mono_array_new(d.raw(), f.element, n);
        int size = mono_array_element_size(f.type);
        for (std::size_t i = 0; i < n; ++i) {
            MonoObject* v = mono_array_get(items, MonoObject*, i);
            if (mono_class_is_valuetype(f.element))
                std::memcpy(mono_array_addr_with_size(typed, size, i), mono_object_unbox(v), size);
            else
                mono_array_setref(typed, i, v);
        }
        Quillan::Interp::ScriptField(&d, f.field).SetObject(o, reinterpret_cast<MonoObject*>(typed));
    }
    return o;
}
}  // namespace

MonoObject* ProtoSerializer::Deserialize(Domain& domain, MonoClass* type, const std::vector<std::uint8_t>& data) {
    Quillan::Interp::ScopeDomain scope(domain);
    CodedInputStream in(data.data(), static_cast<int>(data.size()));
    // This bounds groups inside skipped unknown fields; nested messages that are decoded are
    // counted by the depth argument of Message.
    in.SetRecursionLimit(64);
    auto limit = in.PushLimit(static_cast<int>(data.size()));
    MonoObject* o = Message(domain, type, in, 0);
    in.PopLimit(limit);
    return o;
}

void ProtoSerializer::RegisterRedirections(Domain& domain) {
    domain.redirections().Register("Quillan.Proto.Serializer::DeserializeBytes(System.Type,byte[])",
                                   [](Quillan::Interp::CallFrame& f) {
        auto* type = reinterpret_cast<MonoReflectionType*>(f.Arg<MonoObject*>(0));
        // A null type is refused before Mono is asked for its class.
        if (!type) throw std::invalid_argument("the target type is null");
        MonoClass* k = mono_class_from_mono_type(mono_reflection_type_get_type(type));
        f.Return<MonoObject*>(
            Deserialize(*f.domain, k, Quillan::Managed::ToBytes(reinterpret_cast<MonoArray*>(f.Arg<MonoObject*>(1)))));
    });
}

}  // namespace Quillan::Core
