#!/usr/bin/env python3
"""Generates the project-file element classes from ElementTable.txt.

Output: the exported headers below --include-output (the build tree's generated/include/ folder,
which hosts see beside include/ and which is installed with it), the rest below --output (the
build tree's generated/ folder, seen by the engine and its tests only):
  tessaline/projectfile/ElementNames.h   the name constants (exported)
  tessaline/projectfile/CqmpElements.h   the element classes (exported)
  projectfile/ElementNames.cpp           the texts of the name constants
  projectfile/CqmpElements_<k>.cpp       the members of the classes, split in --shards parts
  projectfile/ElementCatalog.h/.cpp      a description of the table for the tests

The table format is described at the top of ElementTable.txt. Every failure names the table line.
"""

import argparse
import pathlib
import re
import sys
from dataclasses import dataclass, field

NAMESPACE = "Marvane::Tessaline::SDK::Engine"
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
RANGE = re.compile(r"\{(\w+):(\d+)\.\.(\d+)\}")
TYPES = ("int", "uint", "double", "string")
# Members of CxmlElement that a generated member must not hide.
BASE_MEMBERS = {
    "isEmpty", "writeAttributes", "hasText", "writeText", "appendWrappedText", "appendText", "addChild",
    "addAttributePair", "getTag", "getText", "getChildren", "getAttributePairs", "reserveChild",
    "adoptChild",
}


class TableError(Exception):
    pass


@dataclass
class Attribute:
    name: str
    type: str  # int, uint, double, string or enum
    default: str | None
    enumerators: list[str]

    @property
    def field(self):
        return "m_" + lower_first(self.name)

    @property
    def cpp_type(self):
        return {"int": "std::int32_t", "uint": "std::uint32_t", "double": "double", "string": "std::wstring",
                "enum": "std::int32_t"}[self.type]

    @property
    def param_type(self):
        return "const std::wstring&" if self.type == "string" else self.cpp_type


@dataclass
class Child:
    tag: str
    kind: str  # single, repeated or choice
    element: "Element" = None

    @property
    def field(self):
        suffix = "Children" if self.kind == "repeated" else "Child"
        return "m_" + lower_first(self.tag) + suffix

    @property
    def adder(self):
        return "add" + upper_first(self.tag)

    @property
    def getter(self):
        return "get" + upper_first(self.tag) + ("List" if self.kind == "repeated" else "")


@dataclass
class Element:
    cls: str
    tag: str
    attributes: list[Attribute]
    children: list[Child]
    document: bool
    composite: bool
    group: str
    line: int

    @property
    def tag_constant(self):
        return f"{self.cls}_Tag"

    @property
    def writes_attributes(self):
        # The host writes the attributes of the elements it makes (the scan's "Id").
        return bool(self.attributes) and not self.document

    def attribute_constant(self, attribute):
        return f"{self.cls}_{attribute.name}"

    def enumerator_constant(self, attribute, enumerator):
        return f"{self.cls}_{attribute.name}_{enumerator}"

    @property
    def single_slots(self):
        return [c for c in self.children if c.kind != "repeated"]

    @property
    def choice_slots(self):
        return [c for c in self.children if c.kind == "choice"]


@dataclass
class Table:
    elements: list[Element] = field(default_factory=list)
    reserved: list[str] = field(default_factory=list)


def upper_first(text):
    return text[:1].upper() + text[1:]


def lower_first(text):
    return text[:1].lower() + text[1:]


def split_top_level(text, line):
    """Splits at commas outside parentheses."""
    items, depth, current = [], 0, ""
    for c in text:
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth < 0:
                raise TableError(f"line {line}: unbalanced ')'")
        if c == "," and depth == 0:
            items.append(current.strip())
            current = ""
        else:
            current += c
    if depth != 0:
        raise TableError(f"line {line}: unbalanced '('")
    items.append(current.strip())
    if any(not item for item in items):
        raise TableError(f"line {line}: empty item in '{text}'")
    return items


def expand_ranges(item, line):
    """Expands one {N:a..b} in an item into one item per N."""
    match = RANGE.search(item)
    if not match:
        return [item]
    first, last = int(match.group(2)), int(match.group(3))
    if first > last:
        raise TableError(f"line {line}: empty range in '{item}'")
    return [item[:match.start()] + str(n) + item[match.end():] for n in range(first, last + 1)]


def check_identifier(text, what, line):
    if not IDENTIFIER.match(text):
        raise TableError(f"line {line}: {what} '{text}' is not an identifier")


def parse_attributes(text, line):
    if text == "-":
        return []
    attributes, untyped = [], []
    for item in split_top_level(text, line):
        if ":" not in item:
            check_identifier(item, "attribute name", line)
            untyped.append(item)
            continue
        name, type_text = (part.strip() for part in item.split(":", 1))
        check_identifier(name, "attribute name", line)
        default = None
        if "=" in type_text:
            type_text, default = (part.strip() for part in type_text.split("=", 1))
        enumerators = []
        enum_match = re.fullmatch(r"enum\((.*)\)", type_text)
        if enum_match:
            kind = "enum"
            enumerators = enum_match.group(1).split()
            if not enumerators:
                raise TableError(f"line {line}: enumeration '{name}' without enumerators")
            for enumerator in enumerators:
                check_identifier(enumerator, "enumerator", line)
            if default is not None:
                raise TableError(f"line {line}: enumeration '{name}' starts at its first enumerator")
        elif type_text in TYPES:
            kind = type_text
        else:
            raise TableError(f"line {line}: unknown attribute type '{type_text}'")
        if default is not None:
            if kind == "string":
                raise TableError(f"line {line}: string '{name}' starts empty")
            try:
                float(default) if kind == "double" else int(default)
            except ValueError:
                raise TableError(f"line {line}: start value '{default}' of '{name}' is not a {kind}") from None
            if kind == "uint" and int(default) < 0:
                raise TableError(f"line {line}: negative start value of unsigned '{name}'")
        for pending in untyped:
            attributes.append(Attribute(pending, kind, default, list(enumerators)))
        untyped = []
        attributes.append(Attribute(name, kind, default, enumerators))
    if untyped:
        raise TableError(f"line {line}: attributes {', '.join(untyped)} have no type")
    return attributes


def parse_children(text, line):
    if text == "-":
        return []
    children = []
    for item in split_top_level(text, line):
        for expanded in expand_ranges(item, line):
            kind = "single"
            if expanded.endswith("[n]"):
                kind, expanded = "repeated", expanded[:-3].strip()
            elif expanded.endswith("(choice)"):
                kind, expanded = "choice", expanded[:-8].strip()
            check_identifier(expanded, "child tag", line)
            children.append(Child(expanded, kind))
    return children


def parse_marks(text, line):
    marks = set(text.split()) if text else set()
    unknown = marks - {"document", "isEmpty"}
    if unknown:
        raise TableError(f"line {line}: unknown mark(s) {', '.join(sorted(unknown))}")
    return "document" in marks, "isEmpty" in marks


def parse_table(path):
    table = Table()
    group = None
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
        text = raw.split("#", 1)[0].strip()
        if not text:
            continue
        group_match = re.fullmatch(r"\[(.+)\]", text)
        if group_match:
            group = group_match.group(1).strip()
            continue
        if text.startswith("reserved:"):
            for name in split_top_level(text[len("reserved:"):].strip(), number):
                check_identifier(name, "reserved name", number)
                table.reserved.append(name)
            continue
        fields = [f.strip() for f in text.split("|")]
        if len(fields) != 5:
            raise TableError(f"line {number}: expected 5 fields separated by '|', found {len(fields)}")
        if group is None:
            raise TableError(f"line {number}: element row before the first [group]")
        cls_field, tag_field, attribute_field, child_field, mark_field = fields
        variable = RANGE.search(cls_field)
        rows = []
        if variable:
            name = variable.group(1)
            for n in range(int(variable.group(2)), int(variable.group(3)) + 1):
                value = str(n)
                rows.append([cls_field[:variable.start()] + value + cls_field[variable.end():]]
                            + [f.replace("{" + name + "}", value) for f in fields[1:]])
        else:
            rows.append(fields)
        for cls, tag, attributes, children, marks in rows:
            check_identifier(cls, "class", number)
            check_identifier(tag, "tag", number)
            document, composite = parse_marks(marks, number)
            table.elements.append(Element(cls, tag, parse_attributes(attributes, number),
                                          parse_children(children, number), document, composite, group, number))
    validate(table)
    return table


def validate(table):
    by_class, by_tag = {}, {}
    for element in table.elements:
        if not element.cls.startswith("Cqmp"):
            raise TableError(f"line {element.line}: class '{element.cls}' does not start with Cqmp")
        if element.cls in by_class:
            raise TableError(f"line {element.line}: class '{element.cls}' defined twice")
        if element.tag in by_tag:
            raise TableError(f"line {element.line}: tag '{element.tag}' of {element.cls} is also the tag of "
                             f"{by_tag[element.tag].cls}")
        by_class[element.cls] = element
        by_tag[element.tag] = element
    used_as_child = set()
    for element in table.elements:
        members = {}

        def claim(member, what):
            if member in members or member in BASE_MEMBERS:
                raise TableError(f"line {element.line}: {element.cls}: {what} clashes with "
                                 f"{members.get(member, 'a member of CxmlElement')}")
            members[member] = what

        for attribute in element.attributes:
            claim(attribute.field, f"field of '{attribute.name}'")
            claim("set" + upper_first(attribute.name), f"setter of '{attribute.name}'")
            claim("get" + upper_first(attribute.name), f"getter of '{attribute.name}'")
        for child in element.children:
            if child.tag not in by_tag:
                raise TableError(f"line {element.line}: {element.cls}: no class has the child tag '{child.tag}'")
            child.element = by_tag[child.tag]
            if child.element.document:
                raise TableError(f"line {element.line}: {element.cls}: document-level '{child.tag}' as a child")
            used_as_child.add(child.tag)
            claim(child.field, f"slot of '{child.tag}'")
            claim(child.adder, f"adder of '{child.tag}'")
            claim(child.getter, f"getter of '{child.tag}'")
        if element.composite and not element.single_slots:
            raise TableError(f"line {element.line}: {element.cls} is marked isEmpty but has no single slot")
    for element in table.elements:
        if not element.document and element.tag not in used_as_child:
            raise TableError(f"line {element.line}: {element.cls} is neither document-level nor any class's child")
    names = name_constants(table)
    identifiers = [identifier for identifier, _, _ in names]
    duplicates = {i for i in identifiers if identifiers.count(i) > 1}
    if duplicates:
        raise TableError(f"name constants defined twice: {', '.join(sorted(duplicates))}")


def name_constants(table):
    """(identifier, text, kind) of every name constant, in enumeration order."""
    names = []
    for element in table.elements:
        names.append((element.tag_constant, element.tag, "DocumentTag" if element.document else "ElementTag"))
        for attribute in element.attributes:
            kind = "DocumentAttribute" if element.document else "Attribute"
            names.append((element.attribute_constant(attribute), attribute.name, kind))
            for enumerator in attribute.enumerators:
                names.append((element.enumerator_constant(attribute, enumerator), enumerator, "Enumerator"))
    for text in table.reserved:
        names.append((f"Reserved_{text}", text, "Reserved"))
    return names


HEADER_NOTE = "// Generated by projectfile/generate_elements.py from projectfile/ElementTable.txt; do not edit.\n"


def wide_literal(text):
    return 'L"' + text + '"'


def cpp_default(attribute):
    if attribute.type == "string":
        return "emptyElementString()"
    if attribute.type == "enum":
        return "1"
    if attribute.type == "double":
        value = attribute.default or "0"
        return value if "." in value or "e" in value.lower() else value + ".0"
    value = attribute.default or "0"
    return value + ("u" if attribute.type == "uint" else "")


def generate_names_header(table):
    names = name_constants(table)
    out = [HEADER_NOTE, "#pragma once\n\n",
           "// The name constants of the project-file elements: one for every class's tag, one for each of\n"
           "// its attributes and enumerators, and the reserved names that no class writes. The same text\n"
           "// stands in several constants (every single-value leaf has its own \"Value\").\n\n",
           "#include <tessaline/Export.h>\n\n#include <cstddef>\n#include <cstdint>\n#include <string>\n\n",
           f"namespace {NAMESPACE} {{\n\n",
           "enum class ElementName : std::uint16_t {\n"]
    for identifier, text, _ in names:
        out.append(f"    {identifier},\n")
    out.append("};\n\n")
    out.append(f"inline constexpr std::size_t kElementNameCount = {len(names)};\n\n")
    out.append(
        "// The text of a name constant (the empty constant for a value outside the enumeration). The\n"
        "// constants are built while the library loads, or by the first call if that comes earlier, and\n"
        "// stay unchanged until the library unloads; any thread may read them.\n"
        "TESSALINE_ENGINE_API const std::wstring& elementName(ElementName name);\n\n"
        "// The empty constant: the start value of every string attribute, and the text written for an\n"
        "// enumerated code that has no enumerator.\n"
        "TESSALINE_ENGINE_API const std::wstring& emptyElementString();\n\n")
    out.append(f"}} // namespace {NAMESPACE}\n")
    return "".join(out)


def generate_names_source(table):
    names = name_constants(table)
    out = [HEADER_NOTE, "#include <tessaline/projectfile/ElementNames.h>\n\n",
           "#include <array>\n#include <string_view>\n\n",
           f"namespace {NAMESPACE} {{\n\nnamespace {{\n\n",
           "constexpr std::array<std::wstring_view, kElementNameCount> kElementNameTexts = {\n"]
    for identifier, text, _ in names:
        out.append(f"    {wide_literal(text)}, // {identifier}\n")
    out.append("};\n\n")
    out.append(
        "struct ElementNameConstants {\n"
        "    ElementNameConstants()\n"
        "    {\n"
        "        for (std::size_t i = 0; i < kElementNameCount; ++i) {\n"
        "            names[i] = std::wstring(kElementNameTexts[i]);\n"
        "        }\n"
        "    }\n\n"
        "    std::array<std::wstring, kElementNameCount> names;\n"
        "    const std::wstring empty;\n"
        "};\n\n"
        "// A function-local static: whoever asks first, this library's load or a static initialiser\n"
        "// elsewhere, finds the constants built.\n"
        "const ElementNameConstants& constants()\n"
        "{\n"
        "    static const ElementNameConstants instance;\n"
        "    return instance;\n"
        "}\n\n"
        "// Builds the constants while the library loads, before the host can call anything.\n"
        "[[maybe_unused]] const ElementNameConstants& g_constantsAtLoad = constants();\n\n"
        "} // namespace\n\n"
        "const std::wstring& elementName(ElementName name)\n"
        "{\n"
        "    const auto index = static_cast<std::size_t>(name);\n"
        "    const ElementNameConstants& all = constants();\n"
        "    return index < kElementNameCount ? all.names[index] : all.empty;\n"
        "}\n\n"
        "const std::wstring& emptyElementString()\n"
        "{\n"
        "    return constants().empty;\n"
        "}\n\n")
    out.append(f"}} // namespace {NAMESPACE}\n")
    return "".join(out)


def class_comment(element):
    parts = []
    attributes = ", ".join(a.name for a in element.attributes) or "none"
    children = ", ".join(c.tag + {"single": "", "repeated": "[n]", "choice": "(choice)"}[c.kind]
                         for c in element.children) or "none"
    parts.append(f'// "{element.tag}"{" (document level, made by the host)" if element.document else ""}: '
                 f"attributes {attributes}; children {children}.")
    if element.document and element.attributes:
        parts.append("The host writes the attributes of a document-level element itself (from the getters), "
                     "so writeAttributes writes none of them.")
    return wrap_comment(" ".join(parts))


def wrap_comment(text, width=110):
    words, lines, line = text.split(" "), [], ""
    for word in words:
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = "//" + " " + word
        else:
            line = word if not line else line + " " + word
    lines.append(line)
    return "\n".join(lines) + "\n"


def generate_class_declaration(element):
    out = [class_comment(element), f"class TESSALINE_ENGINE_API {element.cls} : public CxmlElement {{\npublic:\n",
           f"    {element.cls}();\n    ~{element.cls}() override;\n"]
    overrides = []
    if element.writes_attributes:
        overrides.append("    void writeAttributes(CxmlWriter& writer) const override;\n")
    if element.composite:
        overrides.append("    bool isEmpty() const override;\n")
    if overrides:
        out.append("\n" + "".join(overrides))
    if element.children:
        out.append("\n")
        for child in element.children:
            out.append(f"    {child.element.cls}* {child.adder}();\n")
    if element.attributes:
        out.append("\n")
        for attribute in element.attributes:
            param = f"{attribute.param_type} value"
            out.append(f"    void set{upper_first(attribute.name)}({param}) {{ {attribute.field} = value; }}\n")
        out.append("\n")
        for attribute in element.attributes:
            returned = "const std::wstring&" if attribute.type == "string" else attribute.cpp_type
            out.append(f"    {returned} get{upper_first(attribute.name)}() const {{ return {attribute.field}; }}\n")
    if element.children:
        out.append("\n    // The slots point into the children list, which alone owns the children.\n")
        for child in element.children:
            if child.kind == "repeated":
                out.append(f"    const std::vector<{child.element.cls}*>& {child.getter}() const "
                           f"{{ return {child.field}; }}\n")
            else:
                out.append(f"    {child.element.cls}* {child.getter}() const {{ return {child.field}; }}\n")
    if element.attributes or element.children:
        out.append("\nprivate:\n")
        for attribute in element.attributes:
            out.append(f"    {attribute.cpp_type} {attribute.field};\n")
        for child in element.children:
            if child.kind == "repeated":
                out.append(f"    std::vector<{child.element.cls}*> {child.field};\n")
            else:
                out.append(f"    {child.element.cls}* {child.field} = nullptr;\n")
    out.append("};\n\n")
    return "".join(out)


def generate_elements_header(table):
    out = [HEADER_NOTE, "#pragma once\n\n",
           "// The element classes of the project-file tree, one per element kind. Each class has its tag\n"
           "// constant, one typed field per attribute (set<Attribute>, get<Attribute>), and one adder per\n"
           "// child slot (add<Child>) that makes the child, appends it to the children list and returns it:\n"
           "// a single slot keeps the first child added, a repeated slot lists every one in order, and a\n"
           "// choice slot is filled only while every slot of its group is empty.\n\n",
           "#include <tessaline/Export.h>\n#include <tessaline/projectfile/CxmlElement.h>\n"
           "#include <tessaline/projectfile/ElementNames.h>\n\n",
           "#include <cstdint>\n#include <string>\n#include <vector>\n\n",
           f"namespace {NAMESPACE} {{\n\n"]
    for element in table.elements:
        out.append(f"class {element.cls};\n")
    out.append("\n")
    group = None
    for element in table.elements:
        if element.group != group:
            group = element.group
            out.append(f"// ---- {group} ----\n\n")
        out.append(generate_class_declaration(element))
    out.append(f"}} // namespace {NAMESPACE}\n")
    return "".join(out)


def generate_write_attributes(element):
    out = [f"void {element.cls}::writeAttributes(CxmlWriter& writer) const\n{{\n"]
    for attribute in element.attributes:
        name = f"elementName(ElementName::{element.attribute_constant(attribute)})"
        field_name = attribute.field
        if attribute.type == "int":
            out.append(f"    writeIntAttribute(writer, {name}, {field_name});\n")
        elif attribute.type == "uint":
            out.append(f"    writeUnsignedAttribute(writer, {name}, {field_name});\n")
        elif attribute.type == "double":
            out.append(f"    writeDoubleAttribute(writer, {name}, {field_name}, 0);\n")
        elif attribute.type == "string":
            out.append(f"    writeStringAttribute(writer, {name}, {field_name});\n")
        else:
            # Code 1 (the first enumerator) is the start value and is not written; code k writes
            # enumerator k, a code without an enumerator the empty text.
            out.append(f"    if ({field_name} != 1) {{\n")
            out.append("        const std::wstring* text = &emptyElementString();\n")
            out.append(f"        switch ({field_name}) {{\n")
            for code, enumerator in enumerate(attribute.enumerators[1:], start=2):
                out.append(f"        case {code}:\n")
                out.append(f"            text = &elementName(ElementName::"
                           f"{element.enumerator_constant(attribute, enumerator)});\n")
                out.append("            break;\n")
            out.append("        default:\n            break;\n        }\n")
            out.append(f"        writeStringAttribute(writer, {name}, *text);\n    }}\n")
    out.append("}\n\n")
    return "".join(out)


def generate_adder(element, child):
    cls = child.element.cls
    out = [f"{cls}* {element.cls}::{child.adder}()\n{{\n",
           f"    auto child = std::make_unique<{cls}>();\n",
           f"    {cls}* added = child.get();\n"]
    if child.kind == "repeated":
        # The list takes the pointer while `child` still owns the element, and the children list
        # has room before it takes ownership, so a failed allocation frees the element and leaves
        # no dangling slot.
        out.append("    reserveChild();\n")
        out.append(f"    {child.field}.push_back(added);\n")
        out.append("    adoptChild(std::move(child));\n")
    else:
        out.append("    adoptChild(std::move(child));\n")
        if child.kind == "single":
            condition = f"{child.field} == nullptr"
        else:
            condition = " && ".join(f"{slot.field} == nullptr" for slot in element.choice_slots)
        out.append(f"    if ({condition}) {{\n        {child.field} = added;\n    }}\n")
    out.append("    return added;\n}\n\n")
    return "".join(out)


def generate_class_definition(element):
    out = [f"// ---- {element.cls} ----\n\n"]
    initialisers = [f"CxmlElement(elementName(ElementName::{element.tag_constant}))"]
    initialisers += [f"{a.field}({cpp_default(a)})" for a in element.attributes]
    out.append(f"{element.cls}::{element.cls}()\n    : " + ",\n      ".join(initialisers) + "\n{\n}\n\n")
    out.append(f"{element.cls}::~{element.cls}() = default;\n\n")
    if element.writes_attributes:
        out.append(generate_write_attributes(element))
    if element.composite:
        out.append(f"bool {element.cls}::isEmpty() const\n{{\n")
        out.append("    // Empty unless a single slot holds a child that is not empty itself.\n")
        for child in element.single_slots:
            out.append(f"    if ({child.field} != nullptr && !{child.field}->isEmpty()) {{\n"
                       "        return false;\n    }\n")
        out.append("    return true;\n}\n\n")
    for child in element.children:
        out.append(generate_adder(element, child))
    return "".join(out)


def generate_elements_source(elements, shard, shards):
    out = [HEADER_NOTE, f"// Shard {shard + 1} of {shards} of the element class members.\n\n",
           "#include <tessaline/projectfile/CqmpElements.h>\n\n#include <memory>\n#include <utility>\n\n",
           f"namespace {NAMESPACE} {{\n\n"]
    for element in elements:
        out.append(generate_class_definition(element))
    out.append(f"}} // namespace {NAMESPACE}\n")
    return "".join(out)


def generate_catalog_header():
    return (HEADER_NOTE + "#pragma once\n\n"
            "// The element table as data, for the tests: every class with its attributes and slots, a\n"
            "// factory, and thunks that call its adders and read its slots through the base class.\n\n"
            "#include <tessaline/projectfile/CxmlElement.h>\n#include <tessaline/projectfile/ElementNames.h>\n\n"
            "#include <cstddef>\n#include <memory>\n#include <span>\n#include <string_view>\n\n"
            f"namespace {NAMESPACE}::ElementCatalog {{\n\n"
            "enum class AttributeType { Int, Unsigned, Double, String, Enumeration };\n"
            "enum class SlotKind { Single, Repeated, Choice };\n"
            "enum class NameKind { ElementTag, DocumentTag, Attribute, DocumentAttribute, Enumerator, Reserved };\n\n"
            "struct AttributeInfo {\n"
            "    ElementName name;\n"
            "    AttributeType type;\n"
            "    // The start value as the table gives it (\"\" for strings).\n"
            "    std::string_view start;\n"
            "    std::span<const ElementName> enumerators;\n"
            "};\n\n"
            "struct SlotInfo {\n"
            "    ElementName childTag;\n"
            "    std::string_view childClass;\n"
            "    SlotKind kind;\n"
            "    CxmlElement* (*add)(CxmlElement& parent);\n"
            "    // The slot's element (single and choice slots) or the list's size and entries (repeated).\n"
            "    const CxmlElement* (*slot)(const CxmlElement& parent);\n"
            "    std::size_t (*listSize)(const CxmlElement& parent);\n"
            "    const CxmlElement* (*listAt)(const CxmlElement& parent, std::size_t index);\n"
            "};\n\n"
            "struct ClassInfo {\n"
            "    std::string_view className;\n"
            "    ElementName tag;\n"
            "    bool documentLevel;\n"
            "    bool compositeIsEmpty;\n"
            "    std::unique_ptr<CxmlElement> (*create)();\n"
            "    std::span<const AttributeInfo> attributes;\n"
            "    std::span<const SlotInfo> slots;\n"
            "};\n\n"
            "std::span<const ClassInfo> classes();\n"
            "NameKind nameKind(ElementName name);\n\n"
            f"}} // namespace {NAMESPACE}::ElementCatalog\n")


def generate_catalog_source(table):
    names = name_constants(table)
    type_names = {"int": "Int", "uint": "Unsigned", "double": "Double", "string": "String", "enum": "Enumeration"}
    kind_names = {"single": "Single", "repeated": "Repeated", "choice": "Choice"}
    out = [HEADER_NOTE, "#include \"projectfile/ElementCatalog.h\"\n\n",
           "#include <tessaline/projectfile/CqmpElements.h>\n\n#include <array>\n\n",
           f"namespace {NAMESPACE}::ElementCatalog {{\n\nnamespace {{\n\n"]
    out.append("constexpr std::array<NameKind, kElementNameCount> kNameKinds = {\n")
    for identifier, _, kind in names:
        out.append(f"    NameKind::{kind}, // {identifier}\n")
    out.append("};\n\n")
    for element in table.elements:
        for attribute in element.attributes:
            if attribute.enumerators:
                out.append(f"constexpr ElementName k{element.cls}_{attribute.name}_enumerators[] = {{\n")
                for enumerator in attribute.enumerators:
                    out.append(f"    ElementName::{element.enumerator_constant(attribute, enumerator)},\n")
                out.append("};\n\n")
        if element.attributes:
            out.append(f"const AttributeInfo k{element.cls}_attributes[] = {{\n")
            for attribute in element.attributes:
                enumerators = (f"k{element.cls}_{attribute.name}_enumerators" if attribute.enumerators else "{}")
                start = attribute.default or ("" if attribute.type == "string" else
                                              "1" if attribute.type == "enum" else "0")
                out.append(f"    {{ElementName::{element.attribute_constant(attribute)}, "
                           f"AttributeType::{type_names[attribute.type]}, \"{start}\", {enumerators}}},\n")
            out.append("};\n\n")
        if element.children:
            out.append(f"const SlotInfo k{element.cls}_slots[] = {{\n")
            for child in element.children:
                cls, child_cls = element.cls, child.element.cls
                add = (f"+[](CxmlElement& p) -> CxmlElement* {{ return static_cast<{cls}&>(p).{child.adder}(); }}")
                if child.kind == "repeated":
                    slot = "nullptr"
                    size = (f"+[](const CxmlElement& p) -> std::size_t {{ "
                            f"return static_cast<const {cls}&>(p).{child.getter}().size(); }}")
                    at = (f"+[](const CxmlElement& p, std::size_t i) -> const CxmlElement* {{ "
                          f"return static_cast<const {cls}&>(p).{child.getter}().at(i); }}")
                else:
                    slot = (f"+[](const CxmlElement& p) -> const CxmlElement* {{ "
                            f"return static_cast<const {cls}&>(p).{child.getter}(); }}")
                    size, at = "nullptr", "nullptr"
                out.append(f"    {{ElementName::{child.element.tag_constant}, \"{child_cls}\", "
                           f"SlotKind::{kind_names[child.kind]},\n     {add},\n     {slot},\n     {size},\n"
                           f"     {at}}},\n")
            out.append("};\n\n")
    out.append("const ClassInfo kClasses[] = {\n")
    for element in table.elements:
        attributes = f"k{element.cls}_attributes" if element.attributes else "{}"
        slots = f"k{element.cls}_slots" if element.children else "{}"
        out.append(f"    {{\"{element.cls}\", ElementName::{element.tag_constant}, "
                   f"{'true' if element.document else 'false'}, {'true' if element.composite else 'false'},\n"
                   f"     +[]() -> std::unique_ptr<CxmlElement> {{ return std::make_unique<{element.cls}>(); }},\n"
                   f"     {attributes}, {slots}}},\n")
    out.append("};\n\n} // namespace\n\n")
    out.append("std::span<const ClassInfo> classes()\n{\n    return kClasses;\n}\n\n")
    out.append("NameKind nameKind(ElementName name)\n{\n"
               "    return kNameKinds.at(static_cast<std::size_t>(name));\n}\n\n")
    out.append(f"}} // namespace {NAMESPACE}::ElementCatalog\n")
    return "".join(out)


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--table", required=True, type=pathlib.Path)
    parser.add_argument("--output", required=True, type=pathlib.Path)
    parser.add_argument("--include-output", required=True, type=pathlib.Path)
    parser.add_argument("--shards", type=int, default=4)
    args = parser.parse_args()
    if args.shards < 1:
        parser.error("--shards must be at least 1")
    try:
        table = parse_table(args.table)
    except (TableError, OSError) as error:
        print(f"{args.table}: {error}", file=sys.stderr)
        return 1
    public = args.include_output / "tessaline" / "projectfile"
    private = args.output / "projectfile"
    write(public / "ElementNames.h", generate_names_header(table))
    write(public / "CqmpElements.h", generate_elements_header(table))
    write(private / "ElementNames.cpp", generate_names_source(table))
    per_shard = -(-len(table.elements) // args.shards)
    for shard in range(args.shards):
        elements = table.elements[shard * per_shard:(shard + 1) * per_shard]
        write(private / f"CqmpElements_{shard}.cpp", generate_elements_source(elements, shard, args.shards))
    write(private / "ElementCatalog.h", generate_catalog_header())
    write(private / "ElementCatalog.cpp", generate_catalog_source(table))
    return 0


if __name__ == "__main__":
    sys.exit(main())
