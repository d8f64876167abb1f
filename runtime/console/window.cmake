# rt_window: the window program's platform half: OpenGL presentation, the
# freeglut/X11 window host, the real keyboard's lock and modifier state, and
# SDL message boxes. Only these files include X11, OpenGL or SDL headers.
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
find_package(GLUT REQUIRED)
find_package(GLEW REQUIRED)
find_package(X11 REQUIRED)
find_package(SDL2 REQUIRED)

add_library(rt_window
  ${CMAKE_CURRENT_LIST_DIR}/handle_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/presenter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_keyboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_window.cpp
  ${PROJECT_SOURCE_DIR}/runtime/frame/sdl_message_box.cpp
)
target_include_directories(rt_window PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(rt_window
  PUBLIC rt_console rt_frame_core
  PRIVATE GLUT::GLUT GLEW::GLEW OpenGL::GL OpenGL::GLU OpenGL::GLX X11::X11 SDL2::SDL2)
