module ZIF
  # Former ways of filling the outputs that now explain what to do instead.
  module OutputsDeprecated
    %i[solids sprites lines labels borders primitives reserved static_triangles static_solids static_sprites
       static_lines static_labels static_borders static_primitives static_reserved].each do |name|
      define_method(:"#{name}=") do |_value|
        search = "$zif.console.set_command \"$zif.search_source '.#{name} ='\""
        $zif.console.set_command(search) if $zif && $zif.console
        raise "* ERROR:\nThe #{name} property on outputs no longer supports\nreassignment. Please use the << operator instead. Or if you need to\nclear it use the .clear method instead.\n\n"
      end
    end

    def static_background_color
      raise "* ERROR:\nThe property outputs.static_background_color has been renamed.\nUse outputs.background_color= instead.\n\n"
    end

    def static_background_color=(_value)
      static_background_color
    end
  end
end
