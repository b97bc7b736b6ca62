// Forward declarations of the core types, for headers that only name them (pointers,
// references, Ref<T> members). Include the type's own header where it is used.
#pragma once

namespace sv {

class Object;
class Resource;
template <class T>
class Ref;
class Node;
class Transform;
class Component;
class Collider;
class BoxCollider;
class Scene;
struct TemplateRef;
struct EventBinding;
class EventList;
template <class... Args>
class Event;
struct TypeInfo;
struct FieldInfo;
struct HandlerInfo;
class Registry;
template <class C>
class TypeBuilder;
template <class R>
class Fields;
class ReadContext;
class WriteContext;
class Remapper;
struct InstanceResources;

}  // namespace sv
