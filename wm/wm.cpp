// placeholder until the window system lands
