// Forward declarations of the scene-data types of render, for headers that only name them.
#pragma once

namespace sv {

struct Image;
class Texture;
class Sprite;
class Shader;
class Material;
class Mesh;
class Renderer;
class MeshFilter;
class MeshRenderer;
class BlendShapeRenderer;

}  // namespace sv
