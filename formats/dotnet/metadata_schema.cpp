// The 45 metadata table layouts and the 13 coded index kinds.
#include "metadata.hpp"

// Holds the constant data by which metadata rows are cut into columns and labelled, plus the data
// that maps a coded index to its target table. A row's layout is a run of kind bytes closed by E,
// paired with a table name and column labels in the same order. The kind bytes 0x60 to 0x6C pick
// an entry of the second array by its distance from 0x60, so both arrays must change together. The
// dump in print_table_row and the enum checks in is_enum_type rely on these positions.
#define E 0x8A
// The position of an entry is its table id, which is why the two unused entries must stay: they
// fill 0x1E and 0x1F so that Assembly lands on 0x20. A kind byte below 45 is a row number in the
// table of that id, so 0x04 in TypeDef points into Field. Column order matters too, as
// is_enum_type reads Extends as column 3. The names are also data: token_text compares labels such
// as "TypeName", and parse_table_id matches table names. The Ptr tables have one column but no
// label for it.
const cli_table_desc_t cli_table_schema[cli_table_ids] = {
    {{0x81, 0x89, 0x88, 0x88, 0x88, E}, "Module", {"Generation", "Name", "Mvid", "EncId", "EncBaseId"}},
    {{0x6A, 0x89, 0x89, E}, "TypeRef", {"ResolutionScope", "TypeName", "TypeNamespace"}},
    {{0x85, 0x89, 0x89, 0x6B, 0x04, 0x06, E},
     "TypeDef",
     {"Flags", "TypeName", "TypeNamespace", "Extends", "FieldList", "MethodList"}},
    {{0x04, E}, "FieldPtr", {nullptr}},
    {{0x82, 0x89, 0x87, E}, "Field", {"Flags", "Name", "Signature"}},
    {{0x06, E}, "MethodPtr", {nullptr}},
    {{0x84, 0x82, 0x82, 0x89, 0x87, 0x08, E},
     "MethodDef",
     {"RVA", "ImplFlags", "Flags", "Name", "Signature", "ParamList"}},
    {{0x08, E}, "ParamPtr", {nullptr}},
    {{0x83, 0x81, 0x89, E}, "Param", {"Flags", "Sequence", "Name"}},
    {{0x02, 0x6B, E}, "InterfaceImpl", {"Class", "Interface"}},
    {{0x68, 0x89, 0x87, E}, "MemberRef", {"Class", "Name", "Signature"}},
    {{0x80, 0x80, 0x61, 0x87, E}, "Constant", {"Type", "Zero", "Parent", "Value"}},
    {{0x62, 0x60, 0x87, E}, "CustomAttribute", {"Parent", "Type", "Value"}},
    {{0x64, 0x87, E}, "FieldMarshal", {"Parent", "NativeType"}},
    {{0x81, 0x63, 0x87, E}, "DeclSecurity", {"Action", "Parent", "PermissionSet"}},
    {{0x81, 0x84, 0x02, E}, "ClassLayout", {"PackingSize", "ClassSize", "Parent"}},
    {{0x84, 0x04, E}, "FieldLayout", {"Offset", "Field"}},
    {{0x87, E}, "StandaloneSig", {"Signature"}},
    {{0x02, 0x14, E}, "EventMap", {"Parent", "EventList"}},
    {{0x14, E}, "EventPtr", {nullptr}},
    {{0x82, 0x89, 0x6B, E}, "Event", {"EventFlags", "Name", "EventType"}},
    {{0x02, 0x17, E}, "PropertyMap", {"Parent", "PropertyList"}},
    {{0x17, E}, "PropertyPtr", {nullptr}},
    {{0x83, 0x89, 0x87, E}, "Property", {"Flags", "Name", "Type"}},
    {{0x83, 0x06, 0x65, E}, "MethodSemantics", {"Semantics", "Method", "Association"}},
    {{0x02, 0x69, 0x69, E}, "MethodImpl", {"Class", "MethodBody", "MethodDeclaration"}},
    {{0x89, E}, "ModuleRef", {"Name"}},
    {{0x87, E}, "TypeSpec", {"Signature"}},
    {{0x83, 0x67, 0x89, 0x1A, E}, "ImplMap", {"MappingFlags", "MemberForwarded", "ImportName", "ImportScope"}},
    {{0x84, 0x04, E}, "FieldRVA", {"RVA", "Field"}},
    {{E}, "Unused (6)", {nullptr}},
    {{E}, "Unused (7)", {nullptr}},
    {{0x84, 0x81, 0x81, 0x81, 0x81, 0x85, 0x87, 0x89, 0x89, E},
     "Assembly",
     {"HashAlgId", "MajorVersion", "MinorVersion", "BuildNumber", "RevisionNumber", "Flags", "PublicKey", "Name",
      "Culture"}},
    {{0x84, E}, "AssemblyProcessor", {"Processor"}},
    {{0x84, 0x84, 0x84, E}, "AssemblyOS", {"OSPlatformId", "OSMajorVersion", "OSMinorVersion"}},
    {{0x81, 0x81, 0x81, 0x81, 0x85, 0x87, 0x89, 0x89, 0x87, E},
     "AssemblyRef",
     {"MajorVersion", "MinorVersion", "BuildNumber", "RevisionNumber", "Flags", "PublicKeyOrToken", "Name", "Culture",
      "HashValue"}},
    {{0x84, 0x23, E}, "AssemblyRefProcessor", {"Processor", "AssemblyRef"}},
    {{0x84, 0x84, 0x84, 0x23, E}, "AssemblyRefOS", {"OSPlatformId", "OSMajorVersion", "OSMinorVersion", "AssemblyRef"}},
    {{0x85, 0x89, 0x87, E}, "File", {"Flags", "Name", "HashValue"}},
    {{0x85, 0x86, 0x89, 0x89, 0x66, E},
     "ExportedType",
     {"Flags", "TypeDefId", "TypeName", "TypeNamespace", "Implementation"}},
    {{0x84, 0x85, 0x89, 0x66, E}, "ManifestResource", {"Offset", "Flags", "Name", "Implementation"}},
    {{0x02, 0x02, E}, "NestedClass", {"NestedClass", "EnclosingClass"}},
    {{0x81, 0x82, 0x6C, 0x89, E}, "GenericParam", {"Number", "Flags", "Owner", "Name"}},
    {{0x69, 0x87, E}, "MethodSpec", {"Method", "Instantiation"}},
    {{0x2A, 0x6B, E}, "GenericParamConstraint", {"Owner", "Constraint"}},
};
#undef E

// Each entry gives the number of low tag bits, the number of listed targets, and the target table
// ids in tag order. For HasSemantics, with one tag bit, the value 5 has tag 1, hence table 0x17
// (Property), and 5 >> 1 leaves row 2. The 45 in the first entry is one past the last table id and
// keeps tags 0 and 1 occupied, so that MethodDef stays at tag 2. The order of TypeDefOrRef must
// agree with type_token_from_coded, which has the same mapping written into its own array.
const cli_coded_index_desc_t cli_coded_index_schema[13] = {
    {3, 4, {45, 45, 0x06, 0x0A}}, // CustomAttributeType
    {2, 3, {0x04, 0x08, 0x17}},   // HasConstant
    {5, 22, {0x06, 0x04, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x00, 0x0E, 0x17, 0x14,
             0x11, 0x1A, 0x1B, 0x20, 0x23, 0x26, 0x27, 0x28, 0x2A, 0x2C, 0x2B}}, // HasCustomAttribute
    {2, 3, {0x02, 0x06, 0x20}},                                                  // HasDeclSecurity
    {1, 2, {0x04, 0x08}},                                                        // HasFieldMarshal
    {1, 2, {0x14, 0x17}},                                                        // HasSemantics
    {2, 3, {0x26, 0x23, 0x27}},                                                  // Implementation
    {1, 2, {0x04, 0x06}},                                                        // MemberForwarded
    {3, 5, {0x02, 0x01, 0x1A, 0x06, 0x1B}},                                      // MemberRefParent
    {1, 2, {0x06, 0x0A}},                                                        // MethodDefOrRef
    {2, 4, {0x00, 0x1A, 0x23, 0x01}},                                            // ResolutionScope
    {2, 3, {0x02, 0x01, 0x1B}},                                                  // TypeDefOrRef
    {1, 2, {0x02, 0x06}},                                                        // TypeOrMethodDef
};
