// The yardstick of the whole-frame benchmarks: a hand-written EGL + GLES2
// program drawing the lit boxes of the benchmark's box game (the same grid,
// camera and directional light), with nothing of the engine: its own
// surfaceless EGL display, a pbuffer surface and an ES 2 context, one program
// lit per vertex, one box in a vertex and an index buffer, then per frame a
// clear, per box one matrix uniform and one draw, and the swap. Used in
// process by the frame benchmark and as a whole process (lumo-raw-lit-boxes)
// by the start-up measurement, so it links EGL and GLES2 only.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace RawLitBoxesLayout {
// The box game: boxes of this side on a square grid one unit apart, centred
// on the origin; the camera stands back and up from the grid's near side and
// looks at a point 5 units up and in.
const float kBoxSide = 0.5f;
const float kLookUp = 5.0f;
// The engine's default clear colour, 0x30 grey.
const float kClearGrey = 48.0f / 255.0f;

inline uint32_t GridSide(uint32_t count)
{
    return static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(count))));
}
inline void BoxPlace(uint32_t i, uint32_t count, float& x, float& z)
{
    const uint32_t side = GridSide(count);
    x = static_cast<float>(i % side) - side * 0.5f;
    z = static_cast<float>(i / side) - side * 0.5f;
}
// How far the camera stands back: the grid's half side and a margin.
inline float Reach(uint32_t count) { return GridSide(count) * 0.5f + 10.0f; }
} // namespace RawLitBoxesLayout

class RawLitBoxes
{
public:
    RawLitBoxes() = default;
    ~RawLitBoxes()
    {
        if (m_display == EGL_NO_DISPLAY)
            return;
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_context != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, m_context);
        if (m_surface != EGL_NO_SURFACE)
            eglDestroySurface(m_display, m_surface);
    }
    RawLitBoxes(const RawLitBoxes&) = delete;
    RawLitBoxes& operator=(const RawLitBoxes&) = delete;

    // The EGL and GL set-up of the program; false when any step fails.
    bool Start(int width, int height, uint32_t count)
    {
        m_width = width;
        m_height = height;
        m_count = count;
        const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (extensions && std::strstr(extensions, "EGL_MESA_platform_surfaceless"))
            m_display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        else
            m_display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr))
            return false;
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                           EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                                           EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
                                           EGL_DEPTH_SIZE,   24,              EGL_NONE};
        EGLConfig config = nullptr;
        EGLint found = 0;
        if (!eglChooseConfig(m_display, configAttributes, &config, 1, &found) || found != 1)
            return false;
        const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        m_surface = eglCreatePbufferSurface(m_display, config, surfaceAttributes);
        const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        if (m_surface == EGL_NO_SURFACE || !eglBindAPI(EGL_OPENGL_ES_API))
            return false;
        m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttributes);
        if (m_context == EGL_NO_CONTEXT || !MakeCurrent())
            return false;
        return BuildProgram() && BuildBox();
    }

    bool MakeCurrent() { return eglMakeCurrent(m_display, m_surface, m_surface, m_context) == EGL_TRUE; }

    // One frame: clear, every box, swap.
    void Frame()
    {
        glViewport(0, 0, m_width, m_height);
        glClearColor(RawLitBoxesLayout::kClearGrey, RawLitBoxesLayout::kClearGrey, RawLitBoxesLayout::kClearGrey, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glUseProgram(m_program);
        glBindBuffer(GL_ARRAY_BUFFER, m_vertices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indices);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                              reinterpret_cast<const void*>(3 * sizeof(float)));
        float viewProjection[16];
        ViewProjection(viewProjection);
        for (uint32_t i = 0; i < m_count; ++i)
        {
            float x = 0.0f, z = 0.0f;
            RawLitBoxesLayout::BoxPlace(i, m_count, x, z);
            // The boxes only move: the model is a translation.
            float mvp[16];
            std::memcpy(mvp, viewProjection, sizeof(mvp));
            for (int row = 0; row < 4; ++row)
                mvp[12 + row] += viewProjection[row] * x + viewProjection[8 + row] * z;
            glUniformMatrix4fv(m_mvpLocation, 1, GL_FALSE, mvp);
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
        }
        glDisableVertexAttribArray(0);
        glDisableVertexAttribArray(1);
        eglSwapBuffers(m_display, m_surface);
    }

    // The colour of the frame's pixel (x, y from the bottom left), RGBA.
    uint32_t Pixel(int x, int y) const
    {
        uint8_t rgba[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return static_cast<uint32_t>(rgba[0]) << 24 | rgba[1] << 16 | rgba[2] << 8 | rgba[3];
    }

private:
    bool BuildProgram()
    {
        static const char* const kVertex =
            "attribute vec3 aPosition; attribute vec3 aNormal;\n"
            "uniform mat4 uMVP; uniform vec3 uLight; uniform vec3 uDiffuse; uniform vec3 uAmbient;\n"
            "varying vec3 vColor;\n"
            "void main() { gl_Position = uMVP * vec4(aPosition, 1.0);\n"
            "  vColor = uAmbient + uDiffuse * max(dot(aNormal, -uLight), 0.0); }\n";
        static const char* const kFragment = "precision mediump float; varying vec3 vColor;\n"
                                             "void main() { gl_FragColor = vec4(vColor, 1.0); }\n";
        const GLuint vertex = Compile(GL_VERTEX_SHADER, kVertex);
        const GLuint fragment = Compile(GL_FRAGMENT_SHADER, kFragment);
        if (!vertex || !fragment)
            return false;
        m_program = glCreateProgram();
        glAttachShader(m_program, vertex);
        glAttachShader(m_program, fragment);
        glBindAttribLocation(m_program, 0, "aPosition");
        glBindAttribLocation(m_program, 1, "aNormal");
        glLinkProgram(m_program);
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        GLint linked = GL_FALSE;
        glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
        if (!linked)
            return false;
        glUseProgram(m_program);
        m_mvpLocation = glGetUniformLocation(m_program, "uMVP");
        // A light from above and aside, as the box game's sun.
        const float light[3] = {-0.4f, -1.0f, -0.6f};
        const float length = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
        glUniform3f(glGetUniformLocation(m_program, "uLight"), light[0] / length, light[1] / length,
                    light[2] / length);
        glUniform3f(glGetUniformLocation(m_program, "uDiffuse"), 0.75f, 0.5f, 0.25f);
        glUniform3f(glGetUniformLocation(m_program, "uAmbient"), 0.19f, 0.11f, 0.05f);
        return m_mvpLocation >= 0;
    }
    static GLuint Compile(GLenum type, const char* text)
    {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint compiled = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        if (compiled)
            return shader;
        glDeleteShader(shader);
        return 0;
    }

    // The six faces of the box: position and normal per corner.
    bool BuildBox()
    {
        static const float kNormals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        static const float kAcross[3][2][3] = {{{0, 1, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}}, {{1, 0, 0}, {0, 1, 0}}};
        std::vector<float> vertices;
        std::vector<uint16_t> indices;
        const float half = RawLitBoxesLayout::kBoxSide * 0.5f;
        for (uint16_t face = 0; face < 6; ++face)
        {
            const float* n = kNormals[face];
            // Corners counter-clockwise seen from outside.
            const float sign = (face % 2) ? -1.0f : 1.0f;
            const float* u = kAcross[face / 2][0];
            const float* v = kAcross[face / 2][1];
            for (int corner = 0; corner < 4; ++corner)
            {
                const float su = (corner == 1 || corner == 2) ? half : -half;
                const float sv = (corner >= 2 ? half : -half) * sign;
                for (int k = 0; k < 3; ++k)
                    vertices.push_back(half * n[k] + su * u[k] + sv * v[k]);
                vertices.insert(vertices.end(), n, n + 3);
            }
            const uint16_t base = static_cast<uint16_t>(face * 4);
            for (uint16_t k : {0, 1, 2, 0, 2, 3})
                indices.push_back(static_cast<uint16_t>(base + k));
        }
        glGenBuffers(1, &m_vertices);
        glBindBuffer(GL_ARRAY_BUFFER, m_vertices);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                     GL_STATIC_DRAW);
        glGenBuffers(1, &m_indices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)),
                     indices.data(), GL_STATIC_DRAW);
        return glGetError() == GL_NO_ERROR;
    }

    // Projection times view, column-major: the engine camera's default
    // field of view and near and far planes.
    void ViewProjection(float out[16]) const
    {
        const float reach = RawLitBoxesLayout::Reach(m_count);
        const float eye[3] = {0.0f, reach * 1.5f, reach * 3.0f};
        float forward[3] = {-eye[0], RawLitBoxesLayout::kLookUp - eye[1], RawLitBoxesLayout::kLookUp - eye[2]};
        Normalize(forward);
        float side[3] = {forward[1] * 0.0f - forward[2] * 1.0f, forward[2] * 0.0f - forward[0] * 0.0f,
                         forward[0] * 1.0f - forward[1] * 0.0f};
        Normalize(side);
        const float up[3] = {side[1] * forward[2] - side[2] * forward[1], side[2] * forward[0] - side[0] * forward[2],
                             side[0] * forward[1] - side[1] * forward[0]};
        float view[16] = {side[0], up[0], -forward[0], 0, side[1], up[1], -forward[1], 0,
                          side[2], up[2], -forward[2], 0, 0,       0,     0,           1};
        for (int row = 0; row < 3; ++row)
            view[12 + row] = -(view[row] * eye[0] + view[4 + row] * eye[1] + view[8 + row] * eye[2]);
        const float nearDistance = 0.1f, farDistance = 1000.0f;
        const float top = nearDistance * std::tan(0.3839724f);
        const float right = top * static_cast<float>(m_width) / static_cast<float>(m_height);
        float projection[16] = {};
        projection[0] = nearDistance / right;
        projection[5] = nearDistance / top;
        projection[10] = -(farDistance + nearDistance) / (farDistance - nearDistance);
        projection[11] = -1.0f;
        projection[14] = -2.0f * farDistance * nearDistance / (farDistance - nearDistance);
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row)
            {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k)
                    sum += projection[k * 4 + row] * view[column * 4 + k];
                out[column * 4 + row] = sum;
            }
    }
    static void Normalize(float v[3])
    {
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int k = 0; k < 3; ++k)
            v[k] /= length;
    }

    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLSurface m_surface = EGL_NO_SURFACE;
    EGLContext m_context = EGL_NO_CONTEXT;
    GLuint m_program = 0, m_vertices = 0, m_indices = 0;
    GLint m_mvpLocation = -1;
    int m_width = 0, m_height = 0;
    uint32_t m_count = 0;
};
