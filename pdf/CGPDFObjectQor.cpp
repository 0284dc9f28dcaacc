// The views of a PDF document's object tree: CGPDFObjectQor, CGPDFArrayQor, CGPDFDictionaryQor,
// CGPDFStreamQor, CGPDFStringQor, and CGPDFDictionaryListQor, a snapshot of a dictionary's keys
// and values. Views own nothing: their Handle names an object of the document, and once the
// document is gone it names nothing, so every method answers as without a handle.
#include <cstring>
#include <string>
#include <vector>

#include "core/CFWrapper.h"
#include "core/Conversions.h"
#include "core/TypedRecords.h"
#include "corefoundation/CFBase.h"
#include "host/HostServices.h"
#include "pdf/PDF.h"

namespace {

// Lets host code walk a PDF's object tree one typed question at a time. A method reads the Quartz
// reference out of its view, hands it to one of the shared getter templates with an index, a key
// or a dummy, and the answer is stored in the caller's byref variable, often as another view that
// can be asked in turn. The boolean result tells whether Quartz found a value of the wanted type.
// A dictionary can also be copied entry by entry into a list object, which holds host references
// of its own and gives them back on Close or destruction. The method tables bind these functions
// to the declarations host code sees, and the class records at the end are built from those
// tables.
constexpr uint32_t kNoEncoding = 0xFFFF;
constexpr uint32_t kASCII = 0x0600;

// Zero stands for no handle throughout. The record passed must be the one of self's own class,
// which is why each class below has a small function that fixes it.
uint32_t HandleOf(REALobject self, const ClassRecord &record) {
  return WrapperHandleOf(self, &record);
}

// A new view object of record's class.
REALobject NewView(uint32_t ref, bool release, const ClassRecord &record) {
  // A zero reference makes no host object, so a Quartz result can be passed on untested, as
  // Stream_Dictionary does.
  if (!ref) return nullptr;
  REALobject object = PluginNewInstance(record.name);
  if (!object) return nullptr;
  WrapperData *data = InstanceData<WrapperData>(object, record);
  // The flag and the reference are stored as given; nothing is retained here, so a view does not
  // prolong the life of what it shows.
  data->release = release ? 1 : 0;
  data->handle = ref;
  return object;
}

// Close for the views. It leaves the handle in place, so a view still answers after Close; the
// method has nothing to give back.
void DoNothing(REALobject) {}

// A key as Quartz expects it: the host string's bytes up to a zero byte; nil is the empty key.
std::string KeyOf(REALstring key) {
  // The copy ends at the first zero byte or at the host length, whichever comes first, so the text
  // needs no terminator within that length. A five-byte key of A, b, zero, c, d becomes "Ab".
  const char *text = HostStringText(key);
  return text ? std::string(text, strnlen(text, HostStringLength(key))) : std::string();
}

// The getters. Each object getter first gives back what the variable holds; so does each name
// getter. Index and key are passed to the Quartz getter as Where.
template <class Where>
using ObjectGetter = bool (*)(uint32_t, Where, uint32_t *);

// Getter for values that are copied and hold no reference: booleans, integers and numbers. Unlike
// ObjectGet and NameGet it leaves the caller's variable as it was on failure, so a default put
// there beforehand survives a missing entry.
template <class Where, class Value>
bool PlainGet(uint32_t container, Where where, Value *variable,
              bool (*get)(uint32_t, Where, Value *)) {
  if (!container) return false;
  // Quartz writes into a local first; the caller's variable changes only after success.
  Value value{};
  if (!get(container, where, &value)) return false;
  *variable = value;
  return true;
}

// Getter for values that come back as views. After a failure the variable is nil, never the old
// object. True means that Quartz found the value; the variable can still be nil then, if the host
// could make no instance for wrap.
template <class Where>
bool ObjectGet(uint32_t container, Where where, REALobject *variable,
               bool (*get)(uint32_t, Where, uint32_t *), REALobject (*wrap)(uint32_t, bool)) {
  // Releasing first is possible because container and where were worked out before the call: even
  // a variable that holds the very view being asked cannot disturb the lookup.
  if (*variable) REALUnlockObject(*variable);
  *variable = nullptr;
  uint32_t value = 0;
  if (!container || !get(container, where, &value)) return false;
  *variable = wrap(value, false);
  return true;
}

// Same contract as ObjectGet, for PDF names, which become new host strings. The variable is
// released and cleared before the lookup, so a failure leaves nil.
template <class Where>
bool NameGet(uint32_t container, Where where, REALstring *variable,
             bool (*get)(uint32_t, Where, const char **)) {
  if (*variable) REALUnlockString(*variable);
  *variable = nullptr;
  const char *name = nullptr;
  if (!container || !get(container, where, &name)) return false;
  // The name's bytes reach host code as they are, with no declared encoding.
  if (name) *variable = HostStringFromBytes(name, int32_t(strlen(name)), kNoEncoding);
  return true;
}

// ---- CGPDFArrayQor

uint32_t ArrayOf(REALobject self) { return HandleOf(self, CGPDFArrayQorClass); }

// Narrowed to the host's 32-bit integer.
int32_t Array_Count(REALobject self) { return int32_t(CGPDFArrayGetCount(ArrayOf(self))); }
// Host indexes pass unchanged: a negative one is far outside any array.
size_t IndexOf(int32_t index) { return index < 0 ? SIZE_MAX : size_t(index); }

// A null entry carries no value, so there is no byref variable and the result says everything.
// False covers a missing handle as well as an entry that is not null.
bool Array_Null(REALobject self, int32_t index) {
  uint32_t array = ArrayOf(self);
  return array && CGPDFArrayGetNull(array, IndexOf(index));
}
// The pattern of the object getters: the Quartz function picks the wanted type and the New
// function picks the class of the view. The two must agree, since nothing later checks that a
// reference is of the kind its view class expects.
bool Array_Object(REALobject self, int32_t index, REALobject *value) {
  return ObjectGet<size_t>(ArrayOf(self), IndexOf(index), value, CGPDFArrayGetObject,
                           NewPDFObjectObject);
}
// Host booleans are single bytes, hence uint8_t here and in the other boolean getters.
bool Array_Boolean(REALobject self, int32_t index, uint8_t *value) {
  return PlainGet<size_t, uint8_t>(ArrayOf(self), IndexOf(index), value, CGPDFArrayGetBoolean);
}
bool Array_Integer(REALobject self, int32_t index, int32_t *value) {
  return PlainGet<size_t, int32_t>(ArrayOf(self), IndexOf(index), value, CGPDFArrayGetInteger);
}
bool Array_Single(REALobject self, int32_t index, float *value) {
  return PlainGet<size_t, float>(ArrayOf(self), IndexOf(index), value, CGPDFArrayGetNumber);
}
bool Array_Name(REALobject self, int32_t index, REALstring *value) {
  return NameGet<size_t>(ArrayOf(self), IndexOf(index), value, CGPDFArrayGetName);
}
bool Array_String(REALobject self, int32_t index, REALobject *value) {
  return ObjectGet<size_t>(ArrayOf(self), IndexOf(index), value, CGPDFArrayGetString,
                           NewPDFStringObject);
}
bool Array_Array(REALobject self, int32_t index, REALobject *value) {
  return ObjectGet<size_t>(ArrayOf(self), IndexOf(index), value, CGPDFArrayGetArray,
                           NewPDFArrayObject);
}
bool Array_Dictionary(REALobject self, int32_t index, REALobject *value) {
  return ObjectGet<size_t>(ArrayOf(self), IndexOf(index), value, CGPDFArrayGetDictionary,
                           NewPDFDictionaryObject);
}
bool Array_Stream(REALobject self, int32_t index, REALobject *value) {
  return ObjectGet<size_t>(ArrayOf(self), IndexOf(index), value, CGPDFArrayGetStream,
                           NewPDFStreamObject);
}

// Each declaration must match its function's parameters after self: byref becomes a pointer, an
// object or string a REALobject or REALstring, a boolean result a bool. Host code calls by this
// text, so change both together.
MethodRecord kArrayMethods[] = {
    Method<DoNothing>("Close"),
    Method<Array_Count>("Count as integer"),
    Method<Array_Null>("NullValue(index as integer) as boolean"),
    Method<Array_Object>("ObjectValue(index as integer, byref value as CGPDFObjectQor) as boolean"),
    Method<Array_Boolean>("BooleanValue(index as integer, byref value as boolean) as boolean"),
    Method<Array_Integer>("IntegerValue(index as integer, byref value as integer) as boolean"),
    Method<Array_Single>("SingleValue(index as integer, byref value as single) as boolean"),
    Method<Array_Name>("NameValue(index as integer, byref value as string) as boolean"),
    Method<Array_String>("StringValue(index as integer, byref value as CGPDFStringQor) as boolean"),
    Method<Array_Array>("ArrayValue(index as integer, byref value as CGPDFArrayQor) as boolean"),
    Method<Array_Dictionary>(
        "DictionaryValue(index as integer, byref value as CGPDFDictionaryQor) as boolean"),
    Method<Array_Stream>("StreamValue(index as integer, byref value as CGPDFStreamQor) as boolean"),
};

// ---- CGPDFDictionaryQor

uint32_t DictionaryOf(REALobject self) { return HandleOf(self, CGPDFDictionaryQorClass); }

int32_t Dictionary_Count(REALobject self) {
  return int32_t(CGPDFDictionaryGetCount(DictionaryOf(self)));
}

// The snapshot's storage: keys and values of the same entry at the same position, each item
// holding one host reference. Built in linear time.
struct ListData {
  std::vector<REALstring> *keys;
  std::vector<REALobject> *values;
};

// Gives back each reference and frees both vectors. The pointers are set to null afterwards, so a
// second call does nothing, and the two lists are handled apart because a failed collection can
// leave them with different lengths.
void EmptyList(ListData *list) {
  if (list->values) {
    for (REALobject value : *list->values) REALUnlockObject(value);
    delete list->values;
    list->values = nullptr;
  }
  if (list->keys) {
    for (REALstring key : *list->keys) REALUnlockString(key);
    delete list->keys;
    list->keys = nullptr;
  }
}

// What CollectEntry gathers during one pass over a dictionary. The references in it are owned but
// have no destructor to release them, so Dictionary_List must move them into a ListData on every
// path.
struct Collecting {
  std::vector<REALstring> keys;
  std::vector<REALobject> values;
  bool failed = false;
};

// Called by Quartz once per entry, with the Collecting of Dictionary_List as info. It cannot stop
// the pass, so after a failure the remaining entries are skipped by the flag.
void CollectEntry(const char *key, CGPDFObjectRef value, void *info) {
  auto *collecting = static_cast<Collecting *>(info);
  if (collecting->failed) return;
  REALobject object = NewPDFObjectObject(value, false);
  // An empty key yields no string and so fails the snapshot. Keys are declared ASCII, whereas
  // NameGet declares no encoding for name values.
  REALstring name = key && *key ? HostStringFromBytes(key, int32_t(strlen(key)), kASCII) : nullptr;
  // Whatever was made is stored even when its partner is missing, so that EmptyList can release
  // it. With a value but no name, values ends one longer than keys, and the snapshot is dropped.
  if (object) collecting->values.push_back(object);
  if (name) collecting->keys.push_back(name);
  // A key or value that could not be stored makes the whole snapshot fail.
  if (!object || !name) collecting->failed = true;
}

ListData *ListDataOf(REALobject object) {
  return InstanceData<ListData>(object, CGPDFDictionaryListQorClass);
}

// Takes the snapshot: collects all entries first, then makes the list object and moves the vectors
// into it. Gives nil without a handle, after a failed entry, or when the host makes no instance;
// an empty dictionary gives a list of count zero.
REALobject Dictionary_List(REALobject self) {
  Collecting collecting;
  CGPDFDictionaryRef dictionary = DictionaryOf(self);
  REALobject list = nullptr;
  if (dictionary) {
    CGPDFDictionaryApplyFunction(dictionary, CollectEntry, &collecting);
    if (!collecting.failed) list = PluginNewInstance(CGPDFDictionaryListQorClass.name);
  }
  if (!list) {
    // The collected references are put into a temporary ListData only so that EmptyList releases
    // them. Without a dictionary both vectors are empty and the same path does no harm.
    ListData empty{new std::vector<REALstring>(std::move(collecting.keys)),
                   new std::vector<REALobject>(std::move(collecting.values))};
    EmptyList(&empty);
    return nullptr;
  }
  ListData *data = ListDataOf(list);
  // EmptyList reads both pointers, so the data of a new instance has to start out with them null.
  EmptyList(data);
  data->keys = new std::vector<REALstring>(std::move(collecting.keys));
  data->values = new std::vector<REALobject>(std::move(collecting.values));
  return list;
}

// The string made by KeyOf is a temporary that lives until the end of the full expression, so its
// c_str stays valid through the whole ObjectGet call. Storing that pointer in a variable first
// would leave it dangling. The other keyed getters depend on the same thing.
bool Dictionary_Object(REALobject self, REALstring key, REALobject *value) {
  return ObjectGet<const char *>(DictionaryOf(self), KeyOf(key).c_str(), value,
                                 CGPDFDictionaryGetObject, NewPDFObjectObject);
}
bool Dictionary_Boolean(REALobject self, REALstring key, uint8_t *value) {
  return PlainGet<const char *, uint8_t>(DictionaryOf(self), KeyOf(key).c_str(), value,
                                         CGPDFDictionaryGetBoolean);
}
bool Dictionary_Integer(REALobject self, REALstring key, int32_t *value) {
  return PlainGet<const char *, int32_t>(DictionaryOf(self), KeyOf(key).c_str(), value,
                                         CGPDFDictionaryGetInteger);
}
bool Dictionary_Single(REALobject self, REALstring key, float *value) {
  return PlainGet<const char *, float>(DictionaryOf(self), KeyOf(key).c_str(), value,
                                       CGPDFDictionaryGetNumber);
}
bool Dictionary_Name(REALobject self, REALstring key, REALstring *value) {
  return NameGet<const char *>(DictionaryOf(self), KeyOf(key).c_str(), value,
                               CGPDFDictionaryGetName);
}
bool Dictionary_String(REALobject self, REALstring key, REALobject *value) {
  return ObjectGet<const char *>(DictionaryOf(self), KeyOf(key).c_str(), value,
                                 CGPDFDictionaryGetString, NewPDFStringObject);
}
bool Dictionary_Array(REALobject self, REALstring key, REALobject *value) {
  return ObjectGet<const char *>(DictionaryOf(self), KeyOf(key).c_str(), value,
                                 CGPDFDictionaryGetArray, NewPDFArrayObject);
}
bool Dictionary_Dictionary(REALobject self, REALstring key, REALobject *value) {
  return ObjectGet<const char *>(DictionaryOf(self), KeyOf(key).c_str(), value,
                                 CGPDFDictionaryGetDictionary, NewPDFDictionaryObject);
}
bool Dictionary_Stream(REALobject self, REALstring key, REALobject *value) {
  return ObjectGet<const char *>(DictionaryOf(self), KeyOf(key).c_str(), value,
                                 CGPDFDictionaryGetStream, NewPDFStreamObject);
}

// The same set of getters as for arrays with a key in place of the index, plus List; there is no
// counterpart of NullValue.
MethodRecord kDictionaryMethods[] = {
    Method<DoNothing>("Close"),
    Method<Dictionary_Count>("Count as integer"),
    Method<Dictionary_List>("List as CGPDFDictionaryListQor"),
    Method<Dictionary_Object>(
        "ObjectValue(key as string, byref value as CGPDFObjectQor) as boolean"),
    Method<Dictionary_Boolean>("BooleanValue(key as string, byref value as boolean) as boolean"),
    Method<Dictionary_Integer>("IntegerValue(key as string, byref value as integer) as boolean"),
    Method<Dictionary_Single>("SingleValue(key as string, byref value as single) as boolean"),
    Method<Dictionary_Name>("NameValue(key as string, byref value as string) as boolean"),
    Method<Dictionary_String>(
        "StringValue(key as string, byref value as CGPDFStringQor) as boolean"),
    Method<Dictionary_Array>("ArrayValue(key as string, byref value as CGPDFArrayQor) as boolean"),
    Method<Dictionary_Dictionary>(
        "DictionaryValue(key as string, byref value as CGPDFDictionaryQor) as boolean"),
    Method<Dictionary_Stream>(
        "StreamValue(key as string, byref value as CGPDFStreamQor) as boolean"),
};

// ---- CGPDFObjectQor

uint32_t ObjectOf(REALobject self) { return HandleOf(self, CGPDFObjectQorClass); }

int32_t Object_Type(REALobject self) { return CGPDFObjectGetType(ObjectOf(self)); }

// Value is untyped, so its storage must be what the type writes: CGPDFBoolean, CGPDFInteger or
// CGPDFReal for the callers below.
bool ObjectValue(uint32_t object, CGPDFObjectType type, void *value) {
  return object && CGPDFObjectGetValue(object, type, value);
}

// The variable is zeroed before anything is checked, so false always comes with 0. The integer
// getter does the same, but the array and dictionary getters keep the old value.
bool Object_Boolean(REALobject self, uint8_t *value) {
  *value = 0;
  CGPDFBoolean b = 0;
  if (!ObjectValue(ObjectOf(self), kCGPDFObjectTypeBoolean, &b)) return false;
  *value = b;
  return true;
}
bool Object_Integer(REALobject self, int32_t *value) {
  *value = 0;
  // Read into a variable of Quartz's own type, then assigned to the host's, so the pointer given
  // to Quartz has the size it writes.
  CGPDFInteger i = 0;
  if (!ObjectValue(ObjectOf(self), kCGPDFObjectTypeInteger, &i)) return false;
  *value = i;
  return true;
}
// On failure the variable keeps what it held, unlike in the boolean and integer getters above.
bool Object_Single(REALobject self, float *value) {
  CGPDFReal r = 0;
  if (!ObjectValue(ObjectOf(self), kCGPDFObjectTypeReal, &r)) return false;
  *value = r;
  return true;
}

// CGPDFObjectGetValue of one type, in the shape of the container getters (no index or key).
template <CGPDFObjectType Type>
bool ValueOfType(uint32_t object, int, uint32_t *value) {
  // No test for a zero object is needed, since ObjectGet returns before calling the getter when
  // the container is zero.
  return CGPDFObjectGetValue(object, Type, value);
}
bool NameValueOf(uint32_t object, int, const char **value) {
  return CGPDFObjectGetValue(object, kCGPDFObjectTypeName, value);
}

// The 0 fills the place of index or key, which NameValueOf ignores; this way an object's own value
// goes through the same template as a container's entry.
bool Object_Name(REALobject self, REALstring *value) {
  return NameGet<int>(ObjectOf(self), 0, value, NameValueOf);
}
bool Object_String(REALobject self, REALobject *value) {
  return ObjectGet<int>(ObjectOf(self), 0, value, ValueOfType<kCGPDFObjectTypeString>,
                        NewPDFStringObject);
}
bool Object_Array(REALobject self, REALobject *value) {
  return ObjectGet<int>(ObjectOf(self), 0, value, ValueOfType<kCGPDFObjectTypeArray>,
                        NewPDFArrayObject);
}
bool Object_Dictionary(REALobject self, REALobject *value) {
  return ObjectGet<int>(ObjectOf(self), 0, value, ValueOfType<kCGPDFObjectTypeDictionary>,
                        NewPDFDictionaryObject);
}
bool Object_Stream(REALobject self, REALobject *value) {
  return ObjectGet<int>(ObjectOf(self), 0, value, ValueOfType<kCGPDFObjectTypeStream>,
                        NewPDFStreamObject);
}

// No index or key appears in these declarations, because each getter asks about the object itself.
MethodRecord kObjectMethods[] = {
    Method<DoNothing>("Close"),
    Method<Object_Type>("Type as integer"),
    Method<Object_Boolean>("BooleanValue(byref value as boolean) as boolean"),
    Method<Object_Integer>("IntegerValue(byref value as integer) as boolean"),
    Method<Object_Single>("SingleValue(byref value as single) as boolean"),
    Method<Object_Name>("NameValue(byref value as string) as boolean"),
    Method<Object_String>("StringValue(byref value as CGPDFStringQor) as boolean"),
    Method<Object_Array>("ArrayValue(byref value as CGPDFArrayQor) as boolean"),
    Method<Object_Dictionary>("DictionaryValue(byref value as CGPDFDictionaryQor) as boolean"),
    Method<Object_Stream>("StreamValue(byref value as CGPDFStreamQor) as boolean"),
};

// ---- CGPDFStreamQor

uint32_t StreamOf(REALobject self) { return HandleOf(self, CGPDFStreamQorClass); }

// A zero result becomes nil in the constructor, so it needs no test here.
REALobject Stream_Dictionary(REALobject self) {
  return NewPDFDictionaryObject(CGPDFStreamGetDictionary(StreamOf(self)), false);
}

// Format is written only together with a result; when nil is returned the caller's variable is
// unchanged.
REALobject Stream_Data(REALobject self, int32_t *format) {
  CGPDFStreamRef stream = StreamOf(self);
  if (!stream) return nullptr;
  CGPDFDataFormat found = CGPDFDataFormatRaw;
  CFDataRef data = CGPDFStreamCopyData(stream, &found);
  if (!data) return nullptr;
  *format = found;
  // The data comes from a Copy function, so the reference is ours; true hands it to the wrapper to
  // release.
  return NewCFWrapper(data, "CFBinaryDataQor", true);
}

MethodRecord kStreamMethods[] = {
    Method<DoNothing>("Close"),
    Method<Stream_Dictionary>("Dictionary as CGPDFDictionaryQor"),
    Method<Stream_Data>("Data(byref format as integer) as CFBinaryDataQor"),
};

// ---- CGPDFStringQor

uint32_t StringOf(REALobject self) { return HandleOf(self, CGPDFStringQorClass); }

// The text is a new CFString, owned by the wrapper that is returned, so unlike the view it came
// from it does not depend on the document.
REALobject String_Text(REALobject self) {
  CGPDFStringRef string = StringOf(self);
  if (!string) return nullptr;
  return NewCFWrapper(CGPDFStringCopyTextString(string), "CFStringQor", true);
}

REALmemoryBlock String_Bytes(REALobject self) {
  CGPDFStringRef string = StringOf(self);
  size_t length = CGPDFStringGetLength(string);
  // Nil for an empty string as well as for no handle, so host code cannot tell the two apart. The
  // upper limit keeps the cast to int32_t below from overflowing.
  if (!string || length == 0 || length > size_t(INT32_MAX)) return nullptr;
  return MemoryBlockFromBytes(CGPDFStringGetBytePtr(string), int32_t(length));
}

MethodRecord kStringMethods[] = {
    Method<DoNothing>("Close"),
    Method<String_Text>("Text as CFStringQor"),
    Method<String_Bytes>("Bytes as MemoryBlock"),
};

// ---- CGPDFDictionaryListQor

int32_t List_Count(REALobject self, intptr_t) {
  // Getter of the Count property, also called as the bounds check of Key and Value. Taking the
  // smaller length keeps an index below it valid in both vectors, and null vectors after Close
  // count as 0.
  ListData *list = ListDataOf(self);
  size_t keys = list->keys ? list->keys->size() : 0;
  size_t values = list->values ? list->values->size() : 0;
  return int32_t(std::min(keys, values));
}

// Serves as both the Close method and the destructor. An explicit Close followed by destruction
// releases nothing twice, because EmptyList leaves null pointers behind.
void List_Close(REALobject self) { EmptyList(ListDataOf(self)); }

// Nil outside 0 to Count - 1, which also covers a closed list. With three entries, indexes 0, 1
// and 2 answer and 3 gives nil.
REALstring List_Key(REALobject self, int32_t index) {
  if (index < 0 || index >= List_Count(self, 0)) return nullptr;
  REALstring key = (*ListDataOf(self)->keys)[size_t(index)];
  // The caller receives a reference of its own while the list keeps the one it has; without this
  // lock, Close would release a string that host code still uses.
  REALLockString(key);
  return key;
}

REALobject List_Value(REALobject self, int32_t index) {
  if (index < 0 || index >= List_Count(self, 0)) return nullptr;
  REALobject value = (*ListDataOf(self)->values)[size_t(index)];
  // Locked for the caller, as in List_Key. The object is still a view: it outlives the list but
  // depends on the document.
  REALLockObject(value);
  return value;
}

PropertyRecord kListProperties[] = {
    Property<List_Count>("Count", "Integer"),
};

MethodRecord kListMethods[] = {
    Method<List_Close>("Close"),
    Method<List_Key>("Key(index as integer) as string"),
    Method<List_Value>("Value(index as integer) as CGPDFObjectQor"),
};

// The record of a view class: the wrapper properties and data, no destructor.
ClassRecord ViewRecord(const char *name, std::span<MethodRecord> methods) {
  // The data size must be that of WrapperData, because NewView writes a WrapperData into every
  // instance of these classes.
  return ClassRecordOf({.name = name,
                        .dataSize = kWrapperDataSize,
                        .properties = kWrapperProperties,
                        .methods = methods});
}

}  // namespace

// The records are defined after the method tables on purpose: within one source file,
// initialisation runs from top to bottom, so each table is ready when its record takes it.
ClassRecord CGPDFDictionaryQorClass = ViewRecord("CGPDFDictionaryQor", kDictionaryMethods);
ClassRecord CGPDFStringQorClass = ViewRecord("CGPDFStringQor", kStringMethods);
ClassRecord CGPDFObjectQorClass = ViewRecord("CGPDFObjectQor", kObjectMethods);
ClassRecord CGPDFArrayQorClass = ViewRecord("CGPDFArrayQor", kArrayMethods);
ClassRecord CGPDFStreamQorClass = ViewRecord("CGPDFStreamQor", kStreamMethods);
// Not a view record: its instances own references, so it has its own data layout and a destructor.
ClassRecord CGPDFDictionaryListQorClass = ClassRecordOf({
    .name = "CGPDFDictionaryListQor",
    .dataSize = intptr_t(sizeof(ListData)),
    .destructor = List_Close,
    .properties = kListProperties,
    .methods = kListMethods,
});

// This and the four constructors below differ only in the record. Each trusts its caller to pass a
// reference of the matching kind.
REALobject NewPDFObjectObject(CGPDFObjectRef object, bool release) {
  return NewView(object, release, CGPDFObjectQorClass);
}
REALobject NewPDFArrayObject(CGPDFArrayRef array, bool release) {
  return NewView(array, release, CGPDFArrayQorClass);
}
REALobject NewPDFDictionaryObject(CGPDFDictionaryRef dictionary, bool release) {
  return NewView(dictionary, release, CGPDFDictionaryQorClass);
}
REALobject NewPDFStreamObject(CGPDFStreamRef stream, bool release) {
  return NewView(stream, release, CGPDFStreamQorClass);
}
REALobject NewPDFStringObject(CGPDFStringRef string, bool release) {
  return NewView(string, release, CGPDFStringQorClass);
}
