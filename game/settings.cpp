// blip.cfg. Placeholder: the defaults only, until the settings file is built.
#include "game/settings.h"

game_settings settings;

void settings_defaults() {
    settings.sunon = 1;
    settings.sunsize = 30;
    settings.sundiam = 10;
    settings.sunshots = 3;
    settings.gravsign = 1;
    settings.gravity = 20;
    settings.damping = 950;
    settings.edge = 2;
    settings.shotwarp = 10;
    settings.vidmode = 2;
    settings.bgcolor = 0;
    settings.hyper = 0;
    settings.one = 1;
    settings.two = 2;
}

void settings_derive() {
    settings.gravity_f = double(settings.gravity);
    settings.damping_f = double(settings.damping) / 1000.0;
}

void settings_write() {}

void settings_read() {
    settings_defaults();
    settings_write();
    settings_derive();
}
