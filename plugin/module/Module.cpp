// The loadable plug-in module: the whole of tw_plugins, linked in entire so
// that its exported entry points are present. Nothing else lives here.
