# Host cursor and buttons for the PS/2 mouse.
