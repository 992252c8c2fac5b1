// Writes the script API reference (Markdown) of the managed API assembly:
// every public type of Quillan.dll, generated members and hand-written ones
// alike, with its public members as C# signatures and the descriptions of
// its XML documentation (Quillan.xml beside it: the /// comments of the
// managed sources and the comments above the entries of bindings.list).
//
//   mono api-reference.exe Quillan.dll OUT.md
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Text;
using System.Text.RegularExpressions;
using System.Xml;

static class ApiReference {
    static string Name(Type t) {
        if (t == typeof(void)) return "void";
        if (t == typeof(int)) return "int";
        if (t == typeof(long)) return "long";
        if (t == typeof(float)) return "float";
        if (t == typeof(double)) return "double";
        if (t == typeof(bool)) return "bool";
        if (t == typeof(string)) return "string";
        if (t == typeof(object)) return "object";
        if (t == typeof(byte)) return "byte";
        if (t.IsByRef) return "ref " + Name(t.GetElementType());
        if (t.IsArray) return Name(t.GetElementType()) + "[]";
        if (t.IsGenericParameter) return t.Name;
        if (t.IsGenericType) {
            int tick = t.Name.IndexOf('`');
            string n = tick < 0 ? t.Name : t.Name.Substring(0, tick);
            return n + "<" + string.Join(", ", t.GetGenericArguments().Select(Name)) + ">";
        }
        return t.Name;
    }

    static string Params(ParameterInfo[] ps) {
        return string.Join(", ", ps.Select(p => Name(p.ParameterType) + " " + p.Name));
    }

    // The documentation's member names ("M:Virel.Transform.Translate(Virel.Vector3)").
    static string DocType(Type t) {
        if (t.IsByRef) return DocType(t.GetElementType()) + "@";
        if (t.IsArray) return DocType(t.GetElementType()) + "[]";
        if (t.IsGenericParameter) return (t.DeclaringMethod != null ? "``" : "`") + t.GenericParameterPosition;
        if (t.IsGenericType && !t.IsGenericTypeDefinition) {
            string n = t.GetGenericTypeDefinition().FullName;
            n = n.Substring(0, n.IndexOf('`'));
            return n.Replace('+', '.') + "{" + string.Join(",", t.GetGenericArguments().Select(DocType)) + "}";
        }
        return (t.FullName ?? t.Name).Replace('+', '.');
    }
    // A parameter of a generic type's own type is written with its arguments
    // even where reflection gives the definition (BindableProperty{`0}).
    static string ParamDocType(Type t) {
        if (!t.IsGenericType || t.IsByRef || t.IsArray) return DocType(t);
        string n = t.GetGenericTypeDefinition().FullName;
        n = n.Substring(0, n.IndexOf('`'));
        return n.Replace('+', '.') + "{" + string.Join(",", t.GetGenericArguments().Select(DocType)) + "}";
    }
    static string DocId(MemberInfo m) {
        if (m is Type) return "T:" + DocType((Type)m);
        string owner = DocType(m.DeclaringType);
        var method = m as MethodBase;
        if (method != null) {
            string name = method.IsConstructor ? "#ctor" : method.Name;
            if (method.IsGenericMethod) name += "``" + method.GetGenericArguments().Length;
            var ps = method.GetParameters();
            string id = "M:" + owner + "." + name + (ps.Length == 0 ? "" : "(" + string.Join(",", ps.Select(p => ParamDocType(p.ParameterType))) + ")");
            // Conversion operators are told apart by their result.
            if (name == "op_Implicit" || name == "op_Explicit") id += "~" + DocType(((MethodInfo)method).ReturnType);
            return id;
        }
        if (m is PropertyInfo) return "P:" + owner + "." + m.Name;
        if (m is FieldInfo) return "F:" + owner + "." + m.Name;
        return "E:" + owner + "." + m.Name;
    }

    static Dictionary<string, string> ReadDocs(string dll) {
        var docs = new Dictionary<string, string>();
        string path = Path.ChangeExtension(dll, ".xml");
        if (!File.Exists(path)) return docs;
        var xml = new XmlDocument();
        xml.Load(path);
        foreach (XmlNode member in xml.SelectNodes("/doc/members/member")) {
            XmlNode summary = member.SelectSingleNode("summary");
            if (summary == null) continue;
            string text = Regex.Replace(summary.InnerText, @"\s+", " ").Trim();
            if (text.Length > 0) docs[member.Attributes["name"].Value] = text;
        }
        return docs;
    }

    static int Main(string[] args) {
        if (args.Length != 2) { Console.Error.WriteLine("usage: api-reference.exe Quillan.dll OUT.md"); return 2; }
        Assembly a = Assembly.LoadFrom(args[0]);
        Dictionary<string, string> docs = ReadDocs(args[0]);
        Func<MemberInfo, string> about = m => {
            string text;
            return docs.TryGetValue(DocId(m), out text) ? ": " + text : "";
        };
        var sb = new StringBuilder();
        sb.Append("# Script API reference\n\nGenerated by the build from the managed API assembly (`Quillan.dll`: the\n" +
                  "members of `scripting/api/bindings.list` and the hand-written managed sources), with the\n" +
                  "descriptions of its XML documentation (`Quillan.xml`). Do not edit. Positions on the screen are\n" +
                  "pixels with the origin at the lower left corner; keys are named as `Virel.Input` says; asset\n" +
                  "types are the numbers of `pravel.AssetType`.\n");
        const BindingFlags flags = BindingFlags.Public | BindingFlags.Instance | BindingFlags.Static | BindingFlags.DeclaredOnly;
        foreach (var ns in a.GetExportedTypes().Where(t => !t.IsNested || t.IsNestedPublic).GroupBy(t => t.Namespace ?? "").OrderBy(g => g.Key)) {
            sb.Append("\n## " + (ns.Key == "" ? "(global)" : ns.Key) + "\n");
            foreach (Type t in ns.OrderBy(t => t.FullName, StringComparer.Ordinal)) {
                string kind = t.IsEnum ? "enum" : t.IsValueType ? "struct" : t.IsInterface ? "interface" :
                              typeof(Delegate).IsAssignableFrom(t) ? "delegate" : "class";
                string bases = t.BaseType != null && t.BaseType != typeof(object) && !t.IsValueType && kind == "class"
                                   ? " : " + Name(t.BaseType) : "";
                sb.Append("\n### " + kind + " " + Name(t).Replace("<", "&lt;").Replace(">", "&gt;") + bases + "\n\n");
                string typeDoc;
                if (docs.TryGetValue(DocId(t), out typeDoc)) sb.Append(typeDoc + "\n\n");
                else typeDoc = null;
                if (t.IsEnum) {
                    foreach (string n in Enum.GetNames(t)) {
                        FieldInfo f = t.GetField(n);
                        sb.Append("- `" + n + " = " + Convert.ToInt64(f.GetValue(null)) + "`" + about(f) + "\n");
                    }
                    continue;
                }
                if (kind == "delegate") {
                    // Its one call; the compiler's own members (constructor,
                    // BeginInvoke, EndInvoke) are no part of the API.
                    MethodInfo call = t.GetMethod("Invoke");
                    sb.Append("- `" + Name(call.ReturnType) + " Invoke(" + Params(call.GetParameters()) + ")`" +
                              (typeDoc != null ? ": " + typeDoc : "") + "\n");
                    continue;
                }
                var lines = new List<KeyValuePair<string, string>>();
                Action<string, MemberInfo> add = (line, m) => lines.Add(new KeyValuePair<string, string>(line, about(m)));
                foreach (var f in t.GetFields(flags)) add((f.IsStatic ? "static " : "") + Name(f.FieldType) + " " + f.Name, f);
                foreach (var p in t.GetProperties(flags)) {
                    MethodInfo g = p.GetGetMethod(), s = p.GetSetMethod();
                    bool st = (g ?? s).IsStatic;
                    add((st ? "static " : "") + Name(p.PropertyType) + " " + p.Name + " { " + (g != null ? "get; " : "") + (s != null ? "set; " : "") + "}", p);
                }
                foreach (var c in t.GetConstructors(BindingFlags.Public | BindingFlags.Instance)) add("new " + Name(t) + "(" + Params(c.GetParameters()) + ")", c);
                foreach (var m in t.GetMethods(flags).Where(m => !m.IsSpecialName || m.Name.StartsWith("op_"))) {
                    string g = m.IsGenericMethod ? "<" + string.Join(", ", m.GetGenericArguments().Select(Name)) + ">" : "";
                    add((m.IsStatic ? "static " : "") + Name(m.ReturnType) + " " + m.Name + g + "(" + Params(m.GetParameters()) + ")", m);
                }
                foreach (var e in t.GetEvents(flags)) add("event " + Name(e.EventHandlerType) + " " + e.Name, e);
                if (lines.Count == 0) { sb.Append("(no public members)\n"); continue; }
                foreach (var l in lines.OrderBy(l => l.Key, StringComparer.Ordinal)) sb.Append("- `" + l.Key + "`" + l.Value + "\n");
            }
        }
        File.WriteAllText(args[1], sb.ToString());
        return 0;
    }
}
