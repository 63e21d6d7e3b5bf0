# Embedded resources are added with the configuration work.
